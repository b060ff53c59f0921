#include "core/history_search_index.h"

#include "core/sqlite_statement.h"

#include <QList>
#include <QStringList>
#include <algorithm>

namespace pelmar::historyindex
{

// detail=none: the index keeps which rows hold a sequence, not where (a
// third of the size of a full index); a search then asks for rows holding
// every sequence, wherever, and the LIKE decides. columnsize=0: no sizes
// for ranking, which the history never does.
const char* const kCreateSql =
    "create virtual table if not exists sql_history_fts using fts5 (statement, content = 'sql_history', "
    "content_rowid = 'id', tokenize = 'trigram', detail = 'none', columnsize = 0);\n"
    "create trigger if not exists sql_history_fts_insert after insert on sql_history begin\n"
    "  insert into sql_history_fts (rowid, statement) values (new.id, new.statement);\n"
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
                                                     "insert into sql_history_fts (rowid, statement) select id, "
                                                     "statement from sql_history where id between ?1 and ?2",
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

QByteArray trigramQuery(const QString& search, int maxTrigrams)
{
    // LIKE reads its pattern up to a NUL; text that is not valid UTF-16 may
    // reach SQLite other than as it reads here.
    if (search.contains(QChar(0)) || !search.isValidUtf16())
        return {};
    maxTrigrams = std::max(maxTrigrams, 2);
    const QList<uint> chars = search.toUcs4();
    QStringList grams;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= chars.size(); ++i) {
        if (i < chars.size() && chars[i] != '%' && chars[i] != '_')
            continue;
        for (qsizetype j = runStart; j + 3 <= i; ++j) {
            const QString gram = QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData() + j), 3);
            if (!grams.contains(gram))
                grams << gram;
        }
        runStart = i + 1;
    }
    if (grams.isEmpty())
        return {};
    // Every sequence narrows, each costs a walk of its row list: a few,
    // spread over the text, are enough.
    QStringList picked;
    if (grams.size() <= maxTrigrams) {
        picked = grams;
    } else {
        for (int k = 0; k < maxTrigrams; ++k)
            picked << grams.at(qsizetype(k) * (grams.size() - 1) / (maxTrigrams - 1));
    }
    QString query;
    for (QString gram : picked) {
        if (!query.isEmpty())
            query += u' ';
        query += u'"' + gram.replace(u'"', QStringLiteral("\"\"")) + u'"';
    }
    return query.toUtf8();
}

} // namespace pelmar::historyindex
