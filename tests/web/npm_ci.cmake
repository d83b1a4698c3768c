# cmake -DSOURCE=<dir> -DDESTINATION=<dir> -P npm_ci.cmake: installs the npm packages that
# SOURCE/package-lock.json pins into DESTINATION/node_modules (in the build tree, so the checkout
# stays as it is), unless they are there already. No package's install script runs: none of them
# needs one, and puppeteer's would download a browser of its own.
set(lock "${SOURCE}/package-lock.json")
set(installed "${DESTINATION}/node_modules/.package-lock.json")
if(EXISTS "${installed}" AND EXISTS "${DESTINATION}/package-lock.json")
  file(SHA256 "${lock}" wanted)
  file(SHA256 "${DESTINATION}/package-lock.json" have)
  if(wanted STREQUAL have)
    message(STATUS "velk-web: the npm packages in ${DESTINATION} are up to date")
    return()
  endif()
endif()
find_program(NPM npm)
if(NOT NPM)
  message(FATAL_ERROR "velk-web: no npm (scripts/web.sh installs it)")
endif()
file(MAKE_DIRECTORY "${DESTINATION}")
file(COPY "${SOURCE}/package.json" "${lock}" DESTINATION "${DESTINATION}")
set(ENV{PUPPETEER_SKIP_DOWNLOAD} 1)
# npm's cache and its logs in the build tree, not in ~/.npm; the cache goes once the packages are in,
# the logs stay when it fails.
set(cache "${DESTINATION}/npm-cache")
set(ENV{npm_config_cache} "${cache}")
set(ENV{npm_config_update_notifier} false)
execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --ignore-scripts WORKING_DIRECTORY "${DESTINATION}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "velk-web: npm ci in ${DESTINATION} failed (${status}); npm's logs are in ${cache}/_logs")
endif()
file(REMOVE_RECURSE "${cache}")
