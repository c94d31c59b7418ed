// The Profiles page's own state: the list items the program itself adds, moves and renames.
#pragma once

#include "app/main_window/main_window.h"

#include <QString>

#include <string>

class QTreeWidget;
class QTreeWidgetItem;

// Changes the program makes to the profile list's items, told apart from the user's renames.
class TfrmMain::TProfilesPage {
public:
    explicit TProfilesPage(QTreeWidget& list) : m_list(list) {}

    // Adds a list item for cell Index, in caption order.
    QTreeWidgetItem* AddItem(const std::string& name, int index);
    // Moves Item to its place in caption order, keeping it current.
    void SortItem(QTreeWidgetItem* item);
    void SetCaption(QTreeWidgetItem* item, const QString& caption);
    // True while the program itself changes an item, so that the change is no rename.
    bool ChangingItem() const { return m_changingItem; }

private:
    QTreeWidget& m_list;
    bool m_changingItem = false;
};
