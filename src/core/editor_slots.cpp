/*
 * Keeps a fixed table of 30 slots, each tying an editor object, found by pointer identity, to its
 * bound file name and 20 statement parameters. SetEditorParams claims the first free slot on an
 * editor's first store, and FreeEditorSlot returns it to the defaults. An editor holding no slot
 * reads as an empty file name and default parameters.
 */
#include "core/editor_slots.h"

namespace pelmar
{

void TEditorParams::InitEditorSlots()
{
    for (TEditorParam& s : slots_) {
        s.Editor = nullptr;
        s.FileName.clear();
        ResetParams(s.Params);
    }
}

void TEditorParams::ResetParams(TParams& params)
{
    params.fill(TParam{});
}

int TEditorParams::GetEditorCount() const
{
    int n = 0;
    // A bool adds as 0 or 1, so this counts the occupied slots.
    for (const TEditorParam& s : slots_)
        n += s.Editor != nullptr;
    return n;
}

int TEditorParams::find(const QObject* editor) const
{
    // Free slots hold a null editor, so without this check find(nullptr) would return the first
    // free slot.
    if (!editor)
        return -1;
    for (int i = 0; i < kEditorSlots; ++i)
        if (slots_[i].Editor == editor)
            return i;
    return -1;
}

void TEditorParams::FreeEditorSlot(const QObject* editor)
{
    const int i = find(editor);
    if (i < 0)
        return;
    slots_[i].Editor = nullptr;
    slots_[i].FileName.clear();
    ResetParams(slots_[i].Params);
}

TParams TEditorParams::GetEditorParams(const QObject* editor) const
{
    const int i = find(editor);
    if (i >= 0)
        return slots_[i].Params;
    TParams p;
    ResetParams(p);
    return p;
}

QString TEditorParams::GetEditorFileName(const QObject* editor) const
{
    const int i = find(editor);
    return i >= 0 ? slots_[i].FileName : QString();
}

void TEditorParams::SetEditorParams(const QObject* editor, const QString& fileName, const TParams& params)
{
    if (!editor)
        return;
    int i = find(editor);
    if (i < 0) {
        // Takes the lowest-numbered free slot.
        for (int k = 0; k < kEditorSlots; ++k) {
            if (!slots_[k].Editor) {
                i = k;
                break;
            }
        }
        if (i < 0)
            return; // no free slot: nothing is stored
        slots_[i].Editor = editor;
    }
    slots_[i].Params = params;
    // An empty name keeps the file already bound, so only FreeEditorSlot or InitEditorSlots clears
    // it.
    if (!fileName.isEmpty())
        slots_[i].FileName = fileName;
}

} // namespace pelmar
