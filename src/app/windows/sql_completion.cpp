/*
 * Offers completion lists in the SQL editors. attach sets up Scintilla's list for an editor and
 * hooks typed characters, and the event filter catches Ctrl+Space; both routes lead to complete.
 * complete reads the caret's context, gathers names from the tab's Catalog, quotes them and shows
 * them with SCI_AUTOCSHOW. A Catalog holds table names taken from the tab's mdsObject and a cache
 * of columns keyed by lower-case table name. A missing column list is read by loadColumns on a
 * QThread over a separate catalog connection; on the main thread the result is cached and complete
 * runs again. Catalogs are keyed by SessionTab pointer and removed when the tab is destroyed.
 */
#include "app/windows/sql_completion.h"

#include "app/dm.h"
#include "app/windows/editor_tab.h"
#include "app/windows/main_window.h"
#include "app/windows/object_browser.h"
#include "app/windows/session_tab.h"
#include "app/windows/window_tabs.h"
#include "core/completion.h"
#include "core/ini_file.h"
#include "core/object_filter.h"
#include "core/preference_keys.h"
#include "platform/db/connection.h"
#include "platform/db/metadata.h"
#include "platform/ui/guard.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/sql_words.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <mutex>

namespace pelmar
{

// What completion knows of one connection tab's catalog (main thread),
// and the session its column reads use (on their own threads, one at a
// time).
struct SqlCompletion::Catalog {
    // Together with tableRecords, this notes the vector that tables was built from; catalogOf
    // rebuilds tables when either one differs.
    const void* tableSource = nullptr; // the object table the names were taken from
    size_t tableRecords = 0;
    QStringList tables;                  // sorted, letter case ignored
    QHash<QString, QStringList> columns; // by lower-case table name
    // Lower-case table names whose column read is still running; a second request for one of them
    // starts no new thread.
    QSet<QString> loading;
    struct Session {
        std::mutex mutex;
        std::unique_ptr<db::Connection> con;
    };
    // The session is shared with the reader threads, so a running read keeps its connection even
    // after the Catalog is removed. The mutex lets only one read use it at a time.
    std::shared_ptr<Session> session = std::make_shared<Session>();
};

namespace
{

// The cap applies to each filtered list and to the merged result.
constexpr int kListLimit = 500;

void sortNames(QStringList& names)
{
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

CompletionSyntax syntaxOf(const db::Connection& con)
{
    const db::SqlDialect d = con.dialect();
    CompletionSyntax s;
    // Backticks win over brackets, and any other dialect uses double quotes. foldsToLower is set
    // only for PostgreSQL.
    s.quote = d.backtickQuotes  ? IdentifierQuote::Backtick
              : d.bracketQuotes ? IdentifierQuote::Bracket
                                : IdentifierQuote::Double;
    s.backtickQuotes = d.backtickQuotes;
    s.bracketQuotes = d.bracketQuotes;
    s.hashComments = d.hashComments;
    s.foldsToLower = db::providerKind(con.providerName()) == db::ProviderKind::PostgreSQL;
    s.reserved = &commonReservedWords();
    return s;
}

// The dialect's keywords in capitals, sorted, and as a set.
struct Keywords {
    QStringList sorted;
    QSet<QString> set;
};

const Keywords& keywordsOf(const db::Connection& con)
{
    // Filled on the first call for each highlight dialect and kept from then on; complete calls it
    // only on the main thread.
    static QHash<int, Keywords> cache;
    const HighlightDialect dialect = highlightDialectForProvider(con.providerName());
    auto it = cache.find(int(dialect));
    if (it == cache.end()) {
        Keywords k;
        for (const std::string& w : sqlWords(dialect).keywords)
            k.sorted << QString::fromStdString(w).toUpper();
        sortNames(k.sorted);
        k.set = QSet<QString>(k.sorted.begin(), k.sorted.end());
        it = cache.insert(int(dialect), k);
    }
    return *it;
}

// Merges lists that are each sorted into one sorted list.
QStringList mergeSorted(const QList<QStringList>& lists, int limit)
{
    QStringList all;
    for (const QStringList& l : lists)
        all += l;
    sortNames(all);
    // removeDuplicates compares with letter case, so "SELECT" from the keywords and "select" from
    // the tables both stay. The cut to `limit` happens after sorting.
    all.removeDuplicates();
    if (all.size() > limit)
        all.resize(limit);
    return all;
}

} // namespace

SqlCompletion::SqlCompletion(Tmain& window) : WindowPart(window)
{
    setObjectName(QStringLiteral("sqlCompletion"));
}

bool SqlCompletion::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Ctrl+Space on a SqlEditor is consumed (true is returned); every other event goes on to
        // the editor.
        if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::ControlModifier)) {
            if (auto* editor = qobject_cast<SqlEditor*>(watched)) {
                runGuarded([&] { complete(editor, true); });
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void SqlCompletion::attach(EditorTab* tab)
{
    SqlEditor* editor = tab ? tab->seSQL : nullptr;
    if (!editor)
        return;
    // Enter and Tab take the chosen entry; the list lives in Scintilla.
    editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETSEPARATOR, '\n');
    editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETTYPESEPARATOR, 0x1f);
    editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETIGNORECASE, 1);
    // The list is shown in the order complete passes it in.
    editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETORDER, 2 /* SC_ORDER_CUSTOM */);
    // The list stays open when nothing matches, and a single match is shown instead of being
    // inserted at once.
    editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETAUTOHIDE, 0);
    editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETCHOOSESINGLE, 0);
    editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSETMAXHEIGHT, 12);

    QPointer<SqlEditor> guard(editor);
    // Ctrl+Space is taken before the editor sees it (it would type a blank).
    editor->installEventFilter(this);
    // guard is null once the editor is gone; then the character is ignored.
    connect(editor, &QsciScintillaBase::SCN_CHARADDED, this, [this, guard](int ch) {
        if (!guard)
            return;
        const bool word =
            QChar(ch).isLetterOrNumber() || ch == '_' || ch == '$' || ch == '"' || ch == '`' || ch == '[' || ch == '.';
        // Any character that cannot be part of a name, a quote or a qualifier closes an open list.
        if (!word) {
            guard->SendScintilla(QsciScintillaBase::SCI_AUTOCCANCEL);
            return;
        }
        const bool active = guard->SendScintilla(QsciScintillaBase::SCI_AUTOCACTIVE) != 0;
        // An open list keeps narrowing whatever the preference; a new list on typing needs
        // AutoCompletion, read from the ini file at each character.
        if (!active && !prefs::readAutoCompletion(*dm_.GetConfigIniFile()))
            return;
        runGuarded([&] { complete(guard, active); });
    });
}

SqlCompletion::Catalog& SqlCompletion::catalogOf(SessionTab* session)
{
    auto it = catalogs_.find(session);
    if (it == catalogs_.end()) {
        it = catalogs_.insert(session, std::make_shared<Catalog>());
        // The entry goes when the tab is destroyed, so a reused pointer never finds a stale
        // catalog.
        connect(session, &QObject::destroyed, this, [this, session] { catalogs_.remove(session); });
    }
    Catalog& cat = **it;
    // The tables as the object browser read them; read again after a refresh.
    const std::vector<ObjectRecord>& records = session->mdsObject;
    if (cat.tableSource != records.data() || cat.tableRecords != records.size()) {
        cat.tableSource = records.data();
        cat.tableRecords = records.size();
        cat.tables.clear();
        int tablesId = -1;
        // The first top-level record with the table icon is the tables group, and records after it
        // whose PARENT is its ID are the names. For example, {1, table, 0, "Tables"}, {2, -, 1,
        // "orders"}, {3, -, 1, "items"} gives ["items", "orders"]. Records before the group are
        // not counted.
        for (const ObjectRecord& r : records) {
            if (r.PARENT == 0 && r.ICON == objects::kImageTable && tablesId < 0)
                tablesId = r.ID;
            else if (tablesId >= 0 && r.PARENT == tablesId)
                cat.tables << r.VALUE;
        }
        sortNames(cat.tables);
    }
    return cat;
}

void SqlCompletion::complete(SqlEditor* editor, bool asked)
{
    SessionTab* session = WindowTabs::sessionOf(editor);
    // A tab without a connection gets no list.
    if (!session || !session->con)
        return;
    const CompletionSyntax syntax = syntaxOf(*session->con);
    // Scintilla counts bytes of UTF-8; the context counts characters.
    const QString text = editor->text();
    const QByteArray bytes = text.toUtf8();
    const long pos = editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    // SCI_GETCURRENTPOS counts UTF-8 bytes, clamped to the text. For example, "é x" with the caret
    // after x is 4 bytes, which gives caret 3.
    const qsizetype caret = QString::fromUtf8(bytes.constData(), std::min<qsizetype>(pos, bytes.size())).size();
    const CompletionContext ctx = completionContext(text, caret, syntax);
    // Typing with an empty word opens a list only for columns, for example right after "t.";
    // Ctrl+Space opens it for any empty word.
    if (ctx.kind == CompletionKind::None || (!asked && ctx.prefix.isEmpty() && ctx.kind != CompletionKind::Columns)) {
        editor->SendScintilla(QsciScintillaBase::SCI_AUTOCCANCEL);
        return;
    }
    Catalog& cat = catalogOf(session);
    QStringList names;
    // Returns the cached columns, or starts a read and returns null for now.
    auto columnsOf = [&](const QString& table) -> const QStringList* {
        const auto it = cat.columns.constFind(table.toLower());
        if (it != cat.columns.constEnd())
            return &*it;
        loadColumns(session, table, editor, asked);
        return nullptr;
    };
    switch (ctx.kind) {
    case CompletionKind::Tables:
        names = filterByPrefix(cat.tables, ctx.prefix, kListLimit);
        break;
    case CompletionKind::Columns:
        if (const QStringList* columns = columnsOf(ctx.table))
            names = filterByPrefix(*columns, ctx.prefix, kListLimit);
        else {
            // Shown once the columns are read; the list of before is wrong now.
            editor->SendScintilla(QsciScintillaBase::SCI_AUTOCCANCEL);
            return;
        }
        break;
    // Keywords, tables and the columns of every table the statement names. Tables whose columns
    // are not cached yet start a read and add nothing to this list.
    default: {
        QList<QStringList> lists{filterByPrefix(keywordsOf(*session->con).sorted, ctx.prefix, kListLimit),
                                 filterByPrefix(cat.tables, ctx.prefix, kListLimit)};
        for (const TableReference& r : tableReferencesAt(text, caret, syntax))
            if (const QStringList* columns = columnsOf(r.table))
                lists << filterByPrefix(*columns, ctx.prefix, kListLimit);
        names = mergeSorted(lists, kListLimit);
    }
    }
    // An empty result also clears lastList_.
    if (names.isEmpty()) {
        editor->SendScintilla(QsciScintillaBase::SCI_AUTOCCANCEL);
        lastList_.clear();
        return;
    }
    QStringList entries;
    entries.reserve(names.size());
    const QSet<QString>& keywords = keywordsOf(*session->con).set;
    for (const QString& n : names)
        entries << (ctx.kind == CompletionKind::Any && keywords.contains(n) ? n : insertionText(n, syntax));
    // QScintilla places its list on the screen under the caret and fails
    // when there is none there (a caret outside every screen).
    const QPoint at(int(editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, pos)),
                    int(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, pos)));
    // With no screen there, nothing is shown and lastList_ keeps the previous list.
    if (!QGuiApplication::screenAt(editor->viewport()->mapToGlobal(at)))
        return;
    // SCI_AUTOCSHOW takes the length, in bytes, of the word already typed before the caret.
    const QByteArray typed = text.mid(ctx.replaceStart, caret - ctx.replaceStart).toUtf8();
    editor->SendScintilla(QsciScintillaBase::SCI_AUTOCSHOW, static_cast<unsigned long>(typed.size()),
                          entries.join(QLatin1Char('\n')).toUtf8().constData());
    lastList_ = entries;
    emit listShown(editor, entries);
}

void SqlCompletion::loadColumns(SessionTab* session, const QString& table, SqlEditor* editor, bool asked)
{
    Catalog& cat = catalogOf(session);
    const QString key = table.toLower();
    if (cat.loading.contains(key))
        return;
    cat.loading.insert(key);
    auto state = cat.session;
    // Made on the main thread on the first read for a tab, and reused by every later read of that
    // tab.
    if (!state->con)
        state->con = makeCatalogConnection(*session->con);
    const objects::Restrictions where = objects::locationRestrictions(catalogContext(*session->con));
    auto columns = std::make_shared<QStringList>();
    // The thread captures only the shared session and its own result list, never the Catalog. The
    // mutex makes a second read wait for the first.
    QThread* thread = QThread::create([state, where, table, columns] {
        std::lock_guard lock(state->mutex);
        try {
            db::MetaData md(state->con.get());
            md.setKind(QStringLiteral("Columns"));
            for (const auto& [name, value] : where)
                md.setRestriction(name, value);
            md.setRestriction(QStringLiteral("TABLE_NAME"), table);
            md.open();
            const db::ResultPtr r = md.result();
            // With no result or no COLUMN_NAME field, the list stays empty. That list, like one
            // cut short by an error, is cached, so no new read starts for this table.
            const int c = r ? r->fieldIndex(QStringLiteral("COLUMN_NAME")) : -1;
            for (std::int64_t row = 0; c >= 0 && row < r->rowCount(); ++row)
                *columns << r->text(row, c);
        } catch (...) {
            // No columns offered for a table the catalog cannot read.
        }
    });
    QPointer<SessionTab> s(session);
    QPointer<SqlEditor> e(editor);
    // finished reaches this object on the main thread. If the tab is gone, the result is dropped.
    connect(thread, &QThread::finished, this, [this, s, e, key, columns, asked] {
        if (!s)
            return;
        Catalog& c = catalogOf(s);
        // The columns are cached before complete runs again, so columnsOf finds them and starts no
        // new read.
        c.loading.remove(key);
        sortNames(*columns);
        c.columns.insert(key, *columns);
        // The list the user waited for, if the caret still wants it.
        if (e && e->hasFocus())
            runGuarded([&] { complete(e, asked); });
    });
    // The thread object deletes itself once it has finished.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace pelmar
