#pragma once
// A popup menu built by a control and shown by the graphics host.
#include <string>
#include <vector>

class IPopupMenu
{
public:
    enum EItemFlags
    {
        kNoFlags = 0,
        kEntryDisabled = 1,
        kEntryChecked = 2,
        kEntryDivider = 4
    };

    struct Item
    {
        std::string text;
        int flags = kNoFlags;
    };

    // Appends (index -1) or inserts an entry holding its own copy of text.
    void AppendEntry(const char* text, int index = -1, int flags = kNoFlags)
    {
        Item item{text ? text : "", flags};
        if (index < 0 || index >= NItems())
            mItems.push_back(item);
        else
            mItems.insert(mItems.begin() + index, item);
    }
    void AppendDivider(int index = -1) { AppendEntry("", index, kEntryDivider); }

    int NItems() const { return int(mItems.size()); }
    const Item& GetItem(int i) const { return mItems[size_t(i)]; }

    // Set by the graphics host when an entry is picked.
    int mPickedIndex = -1;

private:
    std::vector<Item> mItems;
};
