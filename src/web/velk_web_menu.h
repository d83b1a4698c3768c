#pragma once
// GLUT's pop-up menus as a record the page can show: the program builds its menus with the usual
// calls, the page draws them in HTML and hands the choice back.

#include <string>
#include <vector>

class MenuRegistry {
public:
    using Callback = void (*)(int);

    // As glutCreateMenu, glutAddMenuEntry, glutAddSubMenu and glutAttachMenu: menus are numbered
    // from 1, entries go to the menu made last, and attaching takes that one.
    int create(Callback callback);
    void addEntry(const char* label, int value);
    void addSubMenu(const char* label, int menu);
    void attach() { attached = current; }

    // The attached menu as JSON: {"menu":1,"entries":[{"label":" Reset ","value":1},
    // {"label":" View ","submenu":{...}}, ...]}; "null" when none is attached.
    std::string json() const;

    // Runs the callback of `menu` with `value`, as GLUT does for a choice; false for a menu that
    // does not exist.
    bool choose(int menu, int value) const;

private:
    struct Entry {
        std::string label;
        int value;    // the value for the callback, or the submenu's number
        bool submenu;
    };
    struct Menu {
        Callback callback;
        std::vector<Entry> entries;
    };
    void appendJson(int menu, std::string& out, int depth) const;

    std::vector<Menu> menus;
    int current = 0, attached = 0;
};
