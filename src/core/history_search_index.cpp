#include "core/history_search_index.h"

#include "core/sqlite_statement.h"

#include <QList>
#include <QStringList>
#include <algorithm>

namespace pelmar::historyindex
{

// Each row is indexed as its connection name and its statement on two
// lines, so a search asks for the sequences of both: rows of other
// connections holding the text are mostly left out as well. content='':
// the index keeps no text, only row ids, and is never read for anything
// else. detail=none: which rows hold a sequence, not where (a third of the
// size of a full index); a search then asks for rows holding every
// sequence, wherever, and the LIKE decides. columnsize=0: no sizes for
// ranking, which the history never does.
const char* const kCreateSql =
    "create virtual table if not exists sql_history_fts using fts5 (entry, content = '', tokenize = 'trigram', "
    "detail = 'none', columnsize = 0);\n"
    "create trigger if not exists sql_history_fts_insert after insert on sql_history begin\n"
    "  insert into sql_history_fts (rowid, entry) values (new.id, new.sess || char(10) || new.statement);\n"
    "end;\n"
    "create table if not exists sql_history_fts_fill (next_id INTEGER NOT NULL, last_id INTEGER NOT NULL);\n"
    "insert into sql_history_fts_fill (next_id, last_id)\n"
    "  select coalesce(min(id), 1), coalesce(max(id), 0) from sql_history\n"
    "  where not exists (select 1 from sql_history_fts_fill);";

namespace
{

bool exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool indexExists(sqlite3* db)
{
    int rc = SQLITE_OK;
    const SqliteStatement s = prepareStatement(db,
                                               "select count(*) from sqlite_master where (type = 'table' and name = "
                                               "'sql_history_fts') or (type = 'trigger' and name = "
                                               "'sql_history_fts_insert' and tbl_name = 'sql_history')",
                                               -1, rc);
    return rc == SQLITE_OK && sqlite3_step(s.get()) == SQLITE_ROW && sqlite3_column_int(s.get(), 0) == 2;
}

// The fill table's row, read inside the caller's transaction.
bool fillRange(sqlite3* db, qint64& next, qint64& last)
{
    int rc = SQLITE_OK;
    const SqliteStatement s = prepareStatement(db, "select next_id, last_id from sql_history_fts_fill", -1, rc);
    if (rc != SQLITE_OK || sqlite3_step(s.get()) != SQLITE_ROW)
        return false;
    next = sqlite3_column_int64(s.get(), 0);
    last = sqlite3_column_int64(s.get(), 1);
    return true;
}

} // namespace

void create(sqlite3* db)
{
    if (indexExists(db))
        return;
    // One transaction: another process making it at the same time waits,
    // then finds it made.
    if (!exec(db, "begin immediate"))
        return;
    bool ok = true;
    if (!indexExists(db)) {
        // A fill table without its index is left from an index dropped by hand.
        ok = exec(db, "drop table if exists sql_history_fts_fill") && exec(db, kCreateSql);
    }
    if (!ok || !exec(db, "commit"))
        exec(db, "rollback");
}

State state(sqlite3* db)
{
    qint64 next = 0, last = 0;
    if (!indexExists(db) || !fillRange(db, next, last))
        return State::Unusable;
    return next > last ? State::Complete : State::Filling;
}

State fill(sqlite3* db, int rows)
{
    if (!exec(db, "begin immediate"))
        return sqlite3_errcode(db) == SQLITE_BUSY ? State::Filling : State::Unusable;
    const auto give = [db](State s) {
        exec(db, "rollback");
        return s;
    };
    qint64 next = 0, last = 0;
    if (!indexExists(db) || !fillRange(db, next, last))
        return give(State::Unusable);
    if (next <= last) {
        const qint64 to = std::min(last, next + rows - 1);
        int rc = SQLITE_OK;
        const SqliteStatement add = prepareStatement(db,
                                                     "insert into sql_history_fts (rowid, entry) select id, sess "
                                                     "|| char(10) || statement from sql_history where id "
                                                     "between ?1 and ?2",
                                                     -1, rc);
        if (rc != SQLITE_OK)
            return give(State::Unusable);
        sqlite3_bind_int64(add.get(), 1, next);
        sqlite3_bind_int64(add.get(), 2, to);
        if (sqlite3_step(add.get()) != SQLITE_DONE)
            return give(State::Unusable);
        const SqliteStatement mark = prepareStatement(db, "update sql_history_fts_fill set next_id = ?1", -1, rc);
        if (rc != SQLITE_OK)
            return give(State::Unusable);
        sqlite3_bind_int64(mark.get(), 1, to + 1);
        if (sqlite3_step(mark.get()) != SQLITE_DONE)
            return give(State::Unusable);
        next = to + 1;
    }
    if (!exec(db, "commit"))
        return give(sqlite3_errcode(db) == SQLITE_BUSY ? State::Filling : State::Unusable);
    return next > last ? State::Complete : State::Filling;
}

namespace
{

// Text SQLite reads as it is here: no NUL (LIKE reads its pattern up to
// one), valid UTF-16.
bool plainText(const QString& text)
{
    return !text.contains(QChar(0)) && text.isValidUtf16();
}

// The distinct three-character sequences of chars [from, to).
void addTrigrams(const QList<uint>& chars, qsizetype from, qsizetype to, QStringList& out)
{
    for (qsizetype j = from; j + 3 <= to; ++j) {
        const QString gram = QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData() + j), 3);
        if (!out.contains(gram))
            out << gram;
    }
}

// At most `max` of them, spread from the first to the last: every sequence
// narrows, each costs a walk of its row list, a few are enough.
QStringList spread(const QStringList& grams, int max)
{
    if (grams.size() <= max)
        return grams;
    QStringList picked;
    for (int k = 0; k < max; ++k)
        picked << grams.at(qsizetype(k) * (grams.size() - 1) / (max - 1));
    return picked;
}

} // namespace

QByteArray trigramQuery(const QString& search, const QString& connectionName)
{
    if (!plainText(search))
        return {};
    const QList<uint> chars = search.toUcs4();
    QStringList grams;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= chars.size(); ++i) {
        if (i < chars.size() && chars[i] != '%' && chars[i] != '_')
            continue;
        addTrigrams(chars, runStart, i, grams);
        runStart = i + 1;
    }
    if (grams.isEmpty())
        return {};
    grams = spread(grams, 8);
    if (plainText(connectionName)) {
        QStringList names;
        const QList<uint> name = connectionName.toUcs4();
        addTrigrams(name, 0, name.size(), names);
        grams += spread(names, 3);
    }
    QString query;
    for (QString gram : grams) {
        if (!query.isEmpty())
            query += u' ';
        query += u'"' + gram.replace(u'"', QStringLiteral("\"\"")) + u'"';
    }
    return query.toUtf8();
}

} // namespace pelmar::historyindex
