#pragma once
// FilesController: SQL files. `acOpenSQL` reads a file into a new editor
// (its encoding and line breaks kept for the next save); `acSaveSQL` and the
// tab menu's "Save As..." write an editor's text.

#include "app/windows/window_part.h"

namespace pelmar
{

class EditorTab;

class FilesController : public WindowPart
{
public:
    explicit FilesController(Tmain& window) : WindowPart(window) {}

    void openFile();
    void saveActive();
    // The editor's own file when it has one, else a name the user chooses;
    // false when nothing was written.
    bool SaveSQLFile(EditorTab* tab);
};

} // namespace pelmar
