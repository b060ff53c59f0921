/*
 * Builds three word sets (keywords, functions, data types) for each highlight dialect by splitting
 * space-separated literal lists. Each set holds a core list that every dialect shares plus that
 * dialect's own extras. All six dialects are built together on the first call of sqlWords and then
 * handed out by reference for the rest of the run. Two small lookups map a provider name to a
 * dialect and a dialect to its display name.
 */
#include "platform/ui/sql_words.h"

#include <array>
#include <sstream>

namespace pelmar
{

namespace
{

// Words every dialect knows.
constexpr const char* kCoreKeywords =
    "add all alter and any as asc authorization begin between both by cascade case check close column commit "
    "constraint create cross current current_date current_time current_timestamp current_user cursor declare "
    "default delete desc distinct drop else end escape except exists fetch for foreign from full function grant "
    "group having if in index inner insert intersect into is join key leading left like natural no not null of on "
    "open or order outer primary procedure references revoke right rollback savepoint schema select session_user "
    "set some table then to trailing transaction trigger union unique update user using values view when where "
    "with work";
// Every word in these lists is lower case, and the sets store words exactly as written, so a
// lookup finds them only in lower case.
constexpr const char* kCoreFunctions =
    "abs avg cast ceiling coalesce count exp extract floor lower ltrim max min mod nullif power round rtrim sqrt "
    "substring sum trim upper";
// One word may land in more than one set of a dialect: "set" is a core keyword and also a MySQL
// data type. The tables here do not decide which class wins; that is left to the caller.
constexpr const char* kCoreDataTypes =
    "bigint char character date decimal double float int integer numeric precision real smallint time timestamp "
    "varchar";

// Extra words of one dialect, in the order keywords, functions, data types; the constants below
// fill it by position, so each one's three strings must keep that order.
struct Extras {
    // Each pointer is a space-separated list like the core ones; build reads all three, so none
    // may be null.
    const char* keywords;
    const char* functions;
    const char* dataTypes;
};

// Standard SQL extras; this is the first entry of the sqlWords table, matching
// HighlightDialect::Standard, which is value 0.
constexpr Extras kStandard = {
    "absolute action allocate are assertion at bit_length breadth call cascaded catalog collate collation "
    "connect connection constraints continue corresponding cube current_path current_role cycle data deallocate "
    "deferrable deferred depth deref describe descriptor deterministic diagnostics disconnect domain dynamic each "
    "element equals exception exec execute external false filter first found free get global go goto grouping "
    "hold identity immediate initially inout input insensitive isolation language large last lateral level local "
    "locator map match merge method minute module names national new next none object offset old only option "
    "ordinality out output over overlaps pad parameter partial partition path prepare preserve prior privileges "
    "range read recursive ref referencing relative release restrict result return returns role rollup routine row "
    "rows scope scroll search section sequence session sets similar size space specific sqlexception sqlstate "
    "sqlwarning start state static system_user temporary terminate treat true under unknown unnest usage value "
    "whenever window within without write zone",
    "bit_length char_length character_length current_date localtime localtimestamp octet_length overlay position "
    "rank row_number dense_rank percent_rank cume_dist lag lead first_value last_value nth_value ntile stddev_pop "
    "stddev_samp var_pop var_samp every width_bucket",
    "array binary bit blob boolean clob dec interval multiset nchar nclob ref row varbinary varying"};

// MySQL extras; "repeat", "replace" and "truncate" appear among both its keywords and its
// functions, and "year" is both a function and a data type.
constexpr Extras kMySql = {
    "accessible algorithm analyze auto_increment before binlog both call change charset collate columns comment "
    "condition database databases day_hour day_minute day_second definer delayed delimiter deterministic "
    "distinctrow div do duplicate each elseif enclosed engine engines escaped event events execute exit explain "
    "false fields first flush force fulltext handler high_priority hour_minute hour_second identified ignore "
    "infile interval iterate kill last leave limit lines load local lock logs loop low_priority modifies "
    "natural offset optimize optionally outfile partition privileges processlist purge quick range read reads "
    "regexp rename repeat replace require restrict return returns rlike schemas separator show signal spatial "
    "sql_big_result sql_calc_found_rows sql_small_result sqlexception sqlstate sqlwarning ssl starting status "
    "straight_join tables temporary terminated true truncate undo unlock unsigned until usage use variables "
    "warnings while xor zerofill",
    "adddate addtime aes_decrypt aes_encrypt ascii benchmark bin bit_and bit_count bit_or bit_xor char_length "
    "charset concat concat_ws connection_id conv convert convert_tz curdate curtime database date_add date_format "
    "date_sub datediff day dayname dayofmonth dayofweek dayofyear elt encrypt export_set field find_in_set "
    "format found_rows from_days from_unixtime get_lock greatest group_concat hex hour ifnull inet_aton "
    "inet_ntoa insert instr isnull json_array json_extract json_object json_unquote last_day last_insert_id lcase "
    "least length locate lpad makedate maketime md5 microsecond minute month monthname now oct ord period_add "
    "period_diff pi quarter quote rand release_lock repeat reverse row_count rpad sec_to_time second sha1 sha2 "
    "sign sleep soundex space str_to_date strcmp subdate substring_index subtime sysdate time_format time_to_sec "
    "timediff timestampadd timestampdiff to_days truncate ucase unhex unix_timestamp utc_date utc_time "
    "utc_timestamp uuid version week weekday weekofyear year yearweek",
    "binary bit blob bool boolean datetime enum geometry json linestring longblob longtext mediumblob mediumint "
    "mediumtext nchar nvarchar point polygon serial set text tinyblob tinyint tinytext varbinary year"};

// PostgreSQL extras; "left" and "right" are functions here and also core keywords, so the
// PostgreSQL sets hold each of them in two classes.
constexpr Extras kPostgreSql = {
    "abort analyse analyze array asymmetric backward cache called checkpoint class cluster comment concurrently "
    "configuration conflict copy cost csv cycle database deferrable deferred delimiter delimiters dictionary "
    "discard do domain each encoding enum exclude excluding exclusive execute explain extension false family "
    "first following force forward freeze handler ilike immutable implicit including increment inherit inherits "
    "initially inout instead isnull language last lateral limit listen load local location lock maxvalue minvalue "
    "mode move notify notnull nothing nowait nulls offset oids only operator option over overlay owned owner "
    "parser partition passing password placing plans policy preceding prepare prepared preserve prior "
    "procedural publication range reassign recheck recursive refresh reindex release rename repeatable replace "
    "replica reset restart restrict return returning returns role rows rule search security sequence sequences "
    "serializable server share similar simple snapshot stable standalone start statement statistics stdin stdout "
    "storage strict strip subscription symmetric sysid system tablespace temp template temporary true "
    "truncate trusted type types unbounded uncommitted unencrypted unlisten unlogged until vacuum valid validate "
    "validator variadic verbose volatile window without wrapper",
    "age array_agg array_length array_to_string ascii bit_length bool_and bool_or btrim char_length chr "
    "clock_timestamp concat concat_ws current_database current_schema current_setting date_part date_trunc "
    "decode dense_rank encode format generate_series greatest initcap jsonb_agg jsonb_build_object json_agg "
    "json_build_object lag lead least left length lpad make_date md5 now nextval octet_length pg_sleep position "
    "quote_ident quote_literal random rank regexp_matches regexp_replace regexp_split_to_table repeat replace "
    "reverse right row_number rpad setval split_part statement_timestamp string_agg strpos substr "
    "to_char to_date to_number to_timestamp translate unnest version",
    "bigserial bit boolean bool box bytea cidr circle citext float4 float8 inet int2 int4 int8 interval json jsonb "
    "line lseg macaddr money name oid path point polygon regclass serial serial2 serial4 serial8 smallserial text "
    "timestamptz timetz tsquery tsvector txid_snapshot uuid varbit xml"};

// SQLite extras; highlightDialectForProvider never returns SQLite, so these words are used only
// where HighlightDialect::SQLite is passed to sqlWords directly.
constexpr Extras kSqlite = {
    "abort action after analyze attach autoincrement before cascade conflict database deferrable deferred detach "
    "each exclusive explain fail filter first following glob ignore immediate indexed initially instead isnull "
    "last limit match materialized notnull nothing nulls offset over partition plan pragma preceding query raise "
    "range recursive regexp reindex release rename replace restrict returning row rows temp temporary ties "
    "unbounded vacuum virtual window without",
    "changes char date datetime glob group_concat hex ifnull iif instr json json_array json_extract json_object "
    "julianday last_insert_rowid length like likelihood likely load_extension printf quote random randomblob "
    "replace soundex sqlite_version strftime substr time total total_changes typeof unicode unlikely zeroblob",
    "blob boolean clob datetime native nchar nvarchar text varying"};

// Oracle extras; "cursor" and "open" here repeat core keywords, and the set keeps one copy of
// each.
constexpr Extras kOracle = {
    "access audit cluster comment compress connect database exclusive file identified immediate increment initial "
    "intersect level lock long maxextents minus mode modify noaudit nocompress nowait number offline online "
    "option pctfree prior privileges public rename resource row rowlabel rows session share size start "
    "successful synonym sysdate uid validate whenever loop exit exception raise elsif return returning package "
    "body type replace merge matched sequence nextval currval dual bulk collect forall pragma cursor open",
    "add_months ascii chr concat decode dump greatest initcap instr last_day least length listagg lpad "
    "months_between new_time next_day nls_lower nls_upper nvl nvl2 regexp_instr regexp_like regexp_replace "
    "regexp_substr replace rownum rpad soundex substr sys_context sys_guid systimestamp to_char to_clob to_date "
    "to_number to_timestamp translate trunc uid userenv vsize",
    "bfile binary_double binary_float blob clob long nchar nclob number nvarchar2 raw rowid urowid varchar2 xmltype"};

constexpr Extras kMsSql = {
    "backup break browse bulk checkpoint clustered compute contains containstable continue dbcc deny disk "
    "distributed dump errlvl exec execute exit file fillfactor freetext freetexttable goto holdlock identity "
    "identity_insert identitycol kill lineno load merge national nocheck nonclustered nocount off offsets "
    "opendatasource openquery openrowset openxml option over percent pivot plan print proc raiserror read "
    "readtext reconfigure replication restore restrict return revert rowcount rowguidcol rule save securityaudit "
    "semantickeyphrasetable setuser shutdown statistics system_user tablesample textsize top tran truncate "
    "try_convert tsequal unpivot updatetext use waitfor while writetext try catch throw output inserted deleted",
    "charindex choose concat convert datalength dateadd datediff datename datepart day db_name error_message "
    "error_number format getdate getutcdate host_name iif isdate isnull isnumeric len newid object_id "
    "object_name patindex quotename replace replicate reverse row_number scope_identity space str stuff "
    "substring suser_sname sysdatetime try_cast year month",
    "binary bit cursor datetime datetime2 datetimeoffset geography geometry hierarchyid image money nchar ntext "
    "nvarchar rowversion smalldatetime smallmoney sql_variant text tinyint uniqueidentifier varbinary xml"};

// Splits on any whitespace and inserts each piece. The target is a set, so duplicates collapse:
// "both", a core keyword repeated in the MySQL extras, is stored once. An empty string adds
// nothing.
void addWords(std::unordered_set<std::string>& set, const char* words)
{
    std::istringstream in(words);
    std::string w;
    // The extraction skips leading whitespace and fails at the end of the string, which ends the
    // loop.
    while (in >> w)
        set.insert(w);
}

// Core lists go into each of the three sets, then the dialect's extras. Sets ignore order and
// duplicates, so the order of these six calls does not change the result.
SqlWords build(const Extras& extras)
{
    SqlWords w;
    addWords(w.keywords, kCoreKeywords);
    addWords(w.keywords, extras.keywords);
    addWords(w.functions, kCoreFunctions);
    addWords(w.functions, extras.functions);
    addWords(w.dataTypes, kCoreDataTypes);
    addWords(w.dataTypes, extras.dataTypes);
    return w;
}

} // namespace

// The function-local static is built on the first call; C++ runs that initialization once, even
// with concurrent callers. The returned reference stays valid for the rest of the program.
const SqlWords& sqlWords(HighlightDialect dialect)
{
    // The dialect's value is the index, so the entries must follow HighlightDialect's enumerator
    // order (Standard, MySQL, PostgreSQL, SQLite, Oracle, MSSQL). Reordering either one hands a
    // dialect another's words.
    static const std::array<SqlWords, 6> all = {build(kStandard), build(kMySql),  build(kPostgreSql),
                                                build(kSqlite),   build(kOracle), build(kMsSql)};
    // For example, HighlightDialect::Oracle is value 4 and picks build(kOracle).
    return all[size_t(dialect)];
}

// Comparisons are exact and case-sensitive, so "mysql" or "Postgres" falls through to Standard. So
// does any unlisted name, "SQLite" included.
HighlightDialect highlightDialectForProvider(const QString& provider)
{
    if (provider == QLatin1String("Oracle"))
        return HighlightDialect::Oracle;
    if (provider == QLatin1String("MySQL"))
        return HighlightDialect::MySQL;
    if (provider == QLatin1String("SQL Server"))
        return HighlightDialect::MSSQL;
    if (provider == QLatin1String("PostgreSQL"))
        return HighlightDialect::PostgreSQL;
    return HighlightDialect::Standard;
}

QString highlightDialectName(HighlightDialect dialect)
{
    switch (dialect) {
    case HighlightDialect::Standard:
        return QStringLiteral("Standard SQL");
    case HighlightDialect::MySQL:
        return QStringLiteral("MySQL");
    case HighlightDialect::PostgreSQL:
        return QStringLiteral("PostgreSQL");
    case HighlightDialect::SQLite:
        return QStringLiteral("SQLite");
    case HighlightDialect::Oracle:
        return QStringLiteral("Oracle");
    case HighlightDialect::MSSQL:
        return QStringLiteral("Microsoft SQL Server");
    }
    // Reached only for a value outside the enum, since the switch covers every enumerator; the
    // result is then an empty string.
    return {};
}

} // namespace pelmar
