/*
 * Stores each menu at the index one below its number and writes the attached one, with its
 * submenus nested inside, as JSON text. Entries go to the menu created last, so a create call has
 * to come first; choose then takes a menu number and a value back to that menu's callback.
 */
#include "velk_web_menu.h"

#include <cstdio>

namespace {

void appendString(const std::string& s, std::string& out) {
    out += '"';
    // Unsigned, so that bytes from 0x80 up don't compare as negative: they pass unchanged, which
    // keeps UTF-8 whole.
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

}  // namespace

int MenuRegistry::create(Callback callback) {
    menus.push_back({callback, {}});
    current = static_cast<int>(menus.size());
    return current;
}

void MenuRegistry::addEntry(const char* label, int value) {
    // Before the first create, current is 0 and the entry is dropped.
    if (current > 0)
        menus[current - 1].entries.push_back({label ? label : "", value, false});
}

// The number isn't checked here; one that matches no menu comes out as null in the JSON.
void MenuRegistry::addSubMenu(const char* label, int menu) {
    if (current > 0)
        menus[current - 1].entries.push_back({label ? label : "", menu, true});
}

// A submenu that (wrongly) contains a menu above it would nest forever: GLUT's own limit on
// depth is the menus' number, and so is this one's.
void MenuRegistry::appendJson(int menu, std::string& out, int depth) const {
    // With two menus, depths 0 to 2 are written and depth 3 gives null; a chain without a loop
    // gets no deeper than 1.
    if (menu < 1 || menu > static_cast<int>(menus.size()) || depth > static_cast<int>(menus.size())) {
        out += "null";
        return;
    }
    out += "{\"menu\":" + std::to_string(menu) + ",\"entries\":[";
    bool first = true;
    for (const Entry& e : menus[menu - 1].entries) {
        out += first ? "{\"label\":" : ",{\"label\":";
        first = false;
        appendString(e.label, out);
        if (e.submenu) {
            out += ",\"submenu\":";
            appendJson(e.value, out, depth + 1);
        } else {
            out += ",\"value\":" + std::to_string(e.value);
        }
        out += '}';
    }
    out += "]}";
}

std::string MenuRegistry::json() const {
    std::string out;
    appendJson(attached, out, 0);
    return out;
}

bool MenuRegistry::choose(int menu, int value) const {
    // A menu created with a null callback also gives false.
    if (menu < 1 || menu > static_cast<int>(menus.size()) || !menus[menu - 1].callback)
        return false;
    menus[menu - 1].callback(value);
    return true;
}
