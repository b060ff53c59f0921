/*
 * Tests TEditorParams, a fixed table of slots numbered from 1 and keyed by editor object pointer.
 * SetEditorParams gives a new editor the lowest free slot, or updates the slot an editor already
 * holds. FreeEditorSlot empties a slot. An editor without a slot reads back default parameters and
 * an empty file name. The table holds at most thirty editors, and further ones are not stored.
 */
#include "core/editor_slots.h"

#include <gtest/gtest.h>

using namespace pelmar;

TEST(EditorSlots, SlotsAreClaimedLowestFirstAndUpdatedInPlace)
{
    TEditorParams table;
    QObject a, b, c;
    TParams p;
    p[0].ParamName = "id";
    table.SetEditorParams(&a, "", p);
    table.SetEditorParams(&b, "/tmp/b.sql", p);
    table.SetEditorParams(&c, "", p);
    EXPECT_EQ(table.GetEditorCount(), 3);
    // Freeing a's slot must not renumber the others. The next call for c updates its slot 3
    // instead of claiming the lower free slot 1.
    table.FreeEditorSlot(&a); // slot 1 is free now
    p[0].ParamName = "changed";
    table.SetEditorParams(&c, "", p); // c keeps slot 3
    EXPECT_EQ(table.slot(3).Editor, &c);
    EXPECT_EQ(table.slot(3).Params[0].ParamName, "changed");
    EXPECT_EQ(table.slot(1).Editor, nullptr);
    // An empty file name keeps the stored one.
    table.SetEditorParams(&b, "", p);
    EXPECT_EQ(table.GetEditorFileName(&b), "/tmp/b.sql");
    // An editor without a slot gets defaults.
    QObject none;
    // Index 5 of an unknown editor's parameters equals a default-constructed TParam.
    EXPECT_EQ(table.GetEditorParams(&none)[5], TParam{});
    EXPECT_EQ(table.GetEditorFileName(&none), "");
}

TEST(EditorSlots, NoMoreThanThirtyEditorsAreStored)
{
    TEditorParams table;
    std::vector<std::unique_ptr<QObject>> editors;
    // Thirty-one editors for thirty slots: the last call finds no free slot.
    for (int i = 0; i < 31; ++i) {
        editors.push_back(std::make_unique<QObject>());
        table.SetEditorParams(editors.back().get(), QString("/f%1").arg(i), TParams{});
    }
    EXPECT_EQ(table.GetEditorCount(), 30);
    // The thirty-first editor was never stored, so its file name reads back empty.
    EXPECT_EQ(table.GetEditorFileName(editors[30].get()), "");
    table.FreeEditorSlot(editors[4].get());
    // The fifth editor took slot 5 because slots are claimed lowest first. Freeing it also clears
    // the file name kept in that slot.
    EXPECT_EQ(table.slot(5).FileName, "");
    EXPECT_EQ(table.GetEditorCount(), 29);
}
