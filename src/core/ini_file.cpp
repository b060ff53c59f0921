/*
 * Keeps an in-memory copy of an INI file (preamble lines, then sections with their entries in file
 * order) and keeps it in step with the disk. Every public read and write first calls refresh.
 * refresh compares a stat stamp (existence, size, nanosecond mtime, inode) with the one taken at
 * the last load or save, and re-parses only when they differ. Writes change the memory copy and
 * then go through changed: outside an update it saves at once, and inside beginUpdate/endUpdate it
 * only marks the copy dirty so the outermost endUpdate saves once. A failed save, or an Update
 * destroyed without commit, clears loaded_, so the next call re-reads the file instead of trusting
 * memory.
 */
#include "core/ini_file.h"

#include "core/atomic_file.h"
#include "core/codepage.h"
#include "core/error.h"

#include <QFile>
#include <sys/stat.h>

namespace pelmar
{

IniFile::IniFile(QString path) : path_(std::move(path)) {}

// When ::stat fails (for example, a missing file) the default Stamp comes back, with exists false
// and -1 elsewhere. A missing file therefore compares equal to itself and is not re-parsed on each
// call until it appears. The mtime joins seconds and nanoseconds: 5 s and 20 ns give 5000000020.
IniFile::Stamp IniFile::stat() const
{
    struct stat st {
    };
    Stamp s;
    if (::stat(QFile::encodeName(path_).constData(), &st) == 0) {
        s.exists = true;
        s.size = st.st_size;
        s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        s.inode = qint64(st.st_ino);
    }
    return s;
}

void IniFile::refresh()
{
    // Re-reading here would replace the writes made since beginUpdate with the disk's content.
    if (updateDepth_ > 0 && loaded_)
        return; // the pending changes are the file's next state
    const Stamp now = stat();
    // Equal stamps mean no one replaced the file since the last load or our own save, because save
    // re-stamps.
    if (loaded_ && now == stamp_)
        return;
    QByteArray data;
    if (now.exists) {
        QFile f(path_);
        // An existing file that cannot be opened parses as empty data, which clears every section.
        if (f.open(QIODevice::ReadOnly))
            data = f.readAll();
    }
    parse(data);
    stamp_ = now;
    loaded_ = true;
}

void IniFile::parse(const QByteArray& raw)
{
    preamble_.clear();
    sections_.clear();
    QByteArray data = raw;
    // A UTF-8 byte order mark is dropped so that a section header on the first line is still
    // recognised.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    // Anything that is not valid UTF-8 is read through fromCp1252. serialize always writes UTF-8,
    // so such a file changes encoding on its next save.
    const QString text = isValidUtf8(data) ? QString::fromUtf8(data) : fromCp1252(data);

    Section* current = nullptr;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
        if (end < 0)
            end = text.size();
        QString line = text.mid(pos, end - pos);
        // For a last line without "\n", end equals size, so pos goes past the end and the loop
        // stops. A trailing "\n" adds no empty line.
        pos = end + 1;
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line.remove(QChar(0)); // binary junk: keep the rest of the line readable
        const QString trimmed = line.trimmed();
        // A repeated header, in any letter case, reopens the first section of that name, so its
        // entries merge there.
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']')) && trimmed.size() >= 2) {
            const QString name = trimmed.mid(1, trimmed.size() - 2).trimmed();
            current = findSection(name);
            if (!current) {
                sections_.push_back({name, {}});
                current = &sections_.back();
            }
            continue;
        }
        // Lines before the first header are kept verbatim in the preamble. Only completely empty
        // lines are dropped; whitespace-only lines stay.
        if (!current) {
            if (!line.isEmpty())
                preamble_.push_back(line);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Non-blank lines without "=" are kept as raw entries, so serialize writes them back
        // unchanged. Blank lines inside a section are dropped.
        if (eq < 0) {
            if (!trimmed.isEmpty())
                current->entries.push_back({QString(), line, true});
            continue;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // "=value" with an empty key is kept raw as well, so findEntry can never match it.
        if (key.isEmpty()) {
            current->entries.push_back({QString(), line, true});
            continue;
        }
        // The entry keeps the place of its first occurrence: "a=1" then "a=2" gives one entry a=2
        // where a=1 stood.
        if (Entry* e = findEntry(*current, key))
            e->value = value; // a repeated key: the last one wins
        else
            current->entries.push_back({key, value, false});
    }
}

// Raw entries hold their whole original line in value. Key lines are rewritten as key=value with
// no spaces around "=".
QByteArray IniFile::serialize() const
{
    QString out;
    for (const QString& l : preamble_)
        out += l + QLatin1Char('\n');
    for (const Section& s : sections_) {
        out += QLatin1Char('[') + s.name + QLatin1String("]\n");
        for (const Entry& e : s.entries) {
            if (e.raw)
                out += e.value + QLatin1Char('\n');
            else
                out += e.key + QLatin1Char('=') + e.value + QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

void IniFile::save()
{
    try {
        // 0600 gives the owner read and write permission only.
        writeFileAtomically(path_, serialize(), 0600, true);
    } catch (...) {
        // Clearing loaded_ forces refresh to re-parse even though the stamp is unchanged.
        loaded_ = false; // the change did not reach the file: forget it
        throw;
    }
    // Re-stamping after our own write keeps refresh from re-parsing a file it just wrote.
    stamp_ = stat();
}

void IniFile::changed()
{
    if (updateDepth_ > 0) {
        dirty_ = true;
        return;
    }
    save();
}

void IniFile::beginUpdate()
{
    // Only the outermost call reloads, so changes by other writers are in memory before the
    // group's writes and the final save keeps them.
    if (updateDepth_++ == 0) {
        refresh();
        dirty_ = false;
    }
}

void IniFile::endUpdate()
{
    // An endUpdate without a matching begin does nothing, and inner calls only count down. dirty_
    // is cleared before save, so a throwing save leaves it clear.
    if (updateDepth_ == 0 || --updateDepth_ > 0)
        return;
    if (dirty_) {
        dirty_ = false;
        save();
    }
}

// Any Update destroyed without commit lands here. The depth drops without a save, and at the
// outermost level loaded_ is cleared so the next refresh replaces memory with the disk.
IniFile::Update::~Update()
{
    if (done_)
        return;
    // Left by an exception: forget the changes, the file keeps the old record.
    if (--ini_.updateDepth_ == 0) {
        ini_.dirty_ = false;
        ini_.loaded_ = false;
    }
}

void IniFile::Update::commit()
{
    // done_ is set before endUpdate because endUpdate has already counted down when save throws;
    // the destructor must not count down a second time.
    done_ = true;
    ini_.endUpdate();
}

IniFile::Section* IniFile::findSection(const QString& name)
{
    for (Section& s : sections_)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

// Raw lines are skipped, so a kept comment line can never be read, replaced or deleted as a key.
IniFile::Entry* IniFile::findEntry(Section& s, const QString& key)
{
    for (Entry& e : s.entries)
        if (!e.raw && e.key.compare(key, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

bool IniFile::SectionExists(const QString& section)
{
    refresh();
    return findSection(section) != nullptr;
}

QStringList IniFile::ReadSections()
{
    refresh();
    QStringList names;
    for (const Section& s : sections_)
        names << s.name;
    return names;
}

QStringList IniFile::ReadSection(const QString& section)
{
    refresh();
    QStringList keys;
    if (Section* s = findSection(section))
        for (const Entry& e : s->entries)
            if (!e.raw)
                keys << e.key;
    return keys;
}

bool IniFile::ValueExists(const QString& section, const QString& key)
{
    refresh();
    Section* s = findSection(section);
    return s && findEntry(*s, key);
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def)
{
    refresh();
    Section* s = findSection(section);
    if (!s)
        return def;
    Entry* e = findEntry(*s, key);
    // A present key with an empty value returns an empty string, not def.
    return e ? e->value : def;
}

// The text is trimmed and accepts an optional sign, then ASCII digits only. "", "+" and "12a" are
// rejected, and "2147483648" fails in toInt. On false, value is left untouched.
bool IniFile::parseInteger(const QString& text, int& value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    qsizetype i = 0;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-'))
        i = 1;
    if (i == t.size())
        return false;
    for (qsizetype j = i; j < t.size(); ++j)
        if (t[j] < QLatin1Char('0') || t[j] > QLatin1Char('9'))
            return false;
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    if (!ok)
        return false; // out of range
    value = v;
    return true;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def)
{
    int v = def;
    return parseInteger(ReadString(section, key, QString()), v) ? v : def;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def)
{
    // Any integer other than 0 reads as true ("2" is true). A non-number such as "yes" gives def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    refresh();
    // One line per value: line breaks cannot be stored and become spaces.
    QString v = value;
    // "a\r\nb" becomes "a b": "\r\n" is replaced first so it yields one space, not two.
    v.replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    // New sections, and new keys in a section, are appended at the end with the name as given.
    Section* s = findSection(section);
    if (!s) {
        sections_.push_back({section, {}});
        s = &sections_.back();
    }
    if (Entry* e = findEntry(*s, key))
        e->value = v;
    else
        s->entries.push_back({key, v, false});
    changed();
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::EraseSection(const QString& section)
{
    refresh();
    const auto before = sections_.size();
    std::erase_if(sections_, [&](const Section& s) { return s.name.compare(section, Qt::CaseInsensitive) == 0; });
    // Nothing is saved when no section matched, so erasing a missing section leaves the disk
    // untouched.
    if (sections_.size() != before)
        changed();
}

void IniFile::DeleteKey(const QString& section, const QString& key)
{
    refresh();
    Section* s = findSection(section);
    if (!s)
        return;
    const auto before = s->entries.size();
    std::erase_if(s->entries, [&](const Entry& e) { return !e.raw && e.key.compare(key, Qt::CaseInsensitive) == 0; });
    if (s->entries.size() != before)
        changed();
}

} // namespace pelmar
