# Sourced by the checks that run the commands in a copy of the checkout (the release check, the
# fresh-machine check).

# velk_clone_checkout <checkout> <dir>: a clone of the checkout's commit in <dir> with its
# uncommitted changes copied over: tracked files changed or deleted, staged or not, and new files
# that git does not ignore. What the commands then build there is what they build in the checkout;
# the clone is clean when the checkout is.
velk_clone_checkout() {
    local checkout=$1 dir=$2 f
    git clone -q --no-checkout -- "$checkout" "$dir" &&
        git -C "$dir" checkout -q --detach "$(git -C "$checkout" rev-parse HEAD)" || return 1
    while IFS= read -r -d '' f; do
        if [ -e "$checkout/$f" ] || [ -L "$checkout/$f" ]; then
            (cd "$checkout" && cp -a --parents -- "$f" "$dir/") || return 1
        else
            rm -f -- "$dir/$f"
        fi
    done < <(git -C "$checkout" diff -z --name-only HEAD; git -C "$checkout" ls-files -z --others --exclude-standard)
}
