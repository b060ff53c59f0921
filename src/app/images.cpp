/*
 * Builds the two image lists as fixed-order vectors of ImageSpec, where a picture's position is
 * its index. Each theme() spec carries theme icon names in the order given, plus a fallback text
 * and colour. Each dot() spec has no names or text and is marked drawnOnly. The large list uses 24
 * by 24 pixels and the small list 16 by 16.
 */
#include "app/images.h"

namespace pelmar
{
namespace
{

// Theme names are kept in the order passed, so an earlier name precedes later alternatives in
// themeNames.
ImageSpec theme(std::initializer_list<const char*> names, const char* text, QColor colour)
{
    ImageSpec s;
    for (const char* n : names)
        s.themeNames << QString::fromLatin1(n);
    // Decoded as UTF-8 so fallbacks such as the check mark and the double triangle survive.
    s.fallbackText = QString::fromUtf8(text);
    s.fallbackColour = colour;
    return s;
}

// No theme names or fallback text, only a colour, and drawnOnly set.
ImageSpec dot(QColor colour)
{
    ImageSpec s;
    s.fallbackColour = colour;
    s.drawnOnly = true;
    return s;
}

// The five fallback colours shared by both lists.
const QColor kBlue(0x2a, 0x6f, 0xb5);
const QColor kGreen(0x2e, 0x9d, 0x4f);
const QColor kRed(0xc8, 0x3a, 0x2f);
const QColor kOrange(0xe0, 0x8a, 0x1e);
const QColor kGrey(0x6b, 0x73, 0x7c);

} // namespace

// Twenty entries, indexes 0 to 19. Indexes 2 and 6 use the same picture but stay separate so that
// each action keeps its own number.
ImageList makeLargeImages()
{
    // Inserting or removing an entry shifts every later index, which changes what callers using
    // fixed numbers receive.
    return ImageList(
        QSize(24, 24),
        {
            theme({"network-server-database", "server-database", "list-add"}, "+", kBlue), // 0 new connection
            theme({"dialog-cancel", "process-stop"}, "X", kRed),                           // 1 cancel
            theme({"document-save"}, "S", kBlue),                                          // 2 save
            theme({"network-connect"}, "C", kGreen),                                       // 3 connect
            theme({"dialog-password"}, "K", kGrey),                                        // 4 key
            theme({"application-exit"}, "Q", kRed),                                        // 5 exit
            theme({"document-save"}, "S", kBlue),                                          // 6 save SQL file
            theme({"document-save-as"}, "S", kBlue),                                       // 7 save as
            theme({"network-server", "server-database"}, "CM", kBlue),                     // 8 connection manager
            theme({"document-new", "tab-new"}, "N", kGreen),                               // 9 new editor
            theme({"document-open"}, "O", kOrange),                                        // 10 open SQL file
            theme({"x-office-spreadsheet"}, "XL", kGreen),                                 // 11 Excel
            theme({"text-csv", "text-x-generic"}, "CSV", kGrey),                           // 12 CSV
            theme({"text-html"}, "H", kOrange),                                            // 13 HTML
            theme({"dialog-ok-apply", "dialog-ok"}, "C", kGreen),                          // 14 commit
            theme({"edit-undo"}, "R", kRed),                                               // 15 rollback
            theme({"configure", "preferences-system"}, "P", kGrey),                        // 16 preferences
            theme({"application-json", "text-x-generic"}, "{}", kBlue),                    // 17 JSON
            theme({"view-history", "document-open-recent"}, "H", kBlue),                   // 18 history
            theme({"media-seek-forward", "media-skip-forward"}, "\u25B6\u25B6", kGreen),   // 19 execute script
        });
}

// Twenty-four entries, indexes 0 to 23.
ImageList makeSmallImages()
{
    // Indexes 5, 6 and 7 must stay the three dots, because Tdm::getConnectionImage returns exactly
    // these for environments 0, 1 and 2.
    return ImageList(QSize(16, 16), {
                                        theme({"dialog-ok-apply", "dialog-ok"}, "\u2713",
                                              kGreen), // 0 success, execute, connect, check
                                        theme({"dialog-cancel", "process-stop"}, "X", kRed),        // 1 error, cancel
                                        theme({"document-save"}, "S", kBlue),                       // 2 save
                                        theme({"network-connect"}, "T", kGreen),                    // 3 test
                                        theme({"dialog-password"}, "K", kGrey),                     // 4 key file
                                        dot(kGreen),                                                // 5 Development
                                        dot(kOrange),                                               // 6 Testing
                                        dot(kRed),                                                  // 7 Production
                                        theme({"edit-delete"}, "D", kRed),                          // 8 delete
                                        theme({"document-edit"}, "E", kBlue),                       // 9 edit
                                        theme({"view-form-table", "insert-table"}, "T", kBlue),     // 10 table
                                        theme({"view-list-text"}, "C", kGrey),                      // 11 column
                                        theme({"object-locked", "dialog-password"}, "PK", kOrange), // 12 primary key
                                        theme({"insert-link"}, "FK", kBlue),         // 13 foreign key, constraints
                                        theme({"emblem-important"}, "U", kGrey),     // 14 other constraint
                                        theme({"view-sort-ascending"}, "I", kGreen), // 15 index
                                        theme({"code-function", "system-run"}, "f", kBlue), // 16 procedure, function
                                        theme({"media-playback-start"}, "A", kGreen),       // 17 auto commit
                                        theme({"media-playback-pause"}, "M", kOrange),      // 18 no auto commit
                                        theme({"document-new"}, "N", kGreen),               // 19 new
                                        theme({"document-open"}, "O", kOrange),             // 20 open
                                        theme({"text-x-generic"}, "Q", kGrey),              // 21 SQL text
                                        theme({"view-history"}, "H", kBlue),                // 22 history
                                        theme({"edit-find-replace"}, "\"", kGrey),          // 23 replace quotes
                                    });
}

} // namespace pelmar
