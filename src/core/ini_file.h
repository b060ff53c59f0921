#pragma once
// INI file with the semantics the program's stores rely on:
// - section and key names compare without regard to letter case;
// - sections and keys keep their file order; one line per value;
// - every write is on disk before the call returns, through a temporary file
//   renamed over the old one (owner-only), so a crash never leaves half a file;
// - reads see what another object wrote since (the file is re-read when it
//   changed on disk), and a write never drops what another object wrote;
// - a missing file reads as empty; damaged lines are kept or skipped, never fatal.

#include <QString>
#include <QStringList>
#include <sys/types.h>
#include <vector>

namespace pelmar
{

class IniFile
{
public:
    explicit IniFile(QString path);

    const QString& fileName() const { return path_; }

    bool SectionExists(const QString& section);
    QStringList ReadSections();
    QStringList ReadSection(const QString& section); // key names in file order
    bool ValueExists(const QString& section, const QString& key);

    QString ReadString(const QString& section, const QString& key, const QString& def);
    int ReadInteger(const QString& section, const QString& key, int def);
    bool ReadBool(const QString& section, const QString& key, bool def);

    // Writes throw FileError with the system's text; the old file stays whole.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);

    // Groups writes: between beginUpdate and endUpdate the changes stay in
    // memory and endUpdate writes them as one file replacement, so a record
    // is on disk either wholly old or wholly new. Nests; a write error is
    // thrown by endUpdate, and the file then stays as it was. Update is the
    // same as a scope (it drops the changes when left by an exception).
    void beginUpdate();
    void endUpdate();
    class Update
    {
    public:
        explicit Update(IniFile& ini) : ini_(ini) { ini_.beginUpdate(); }
        ~Update();
        void commit();
        Update(const Update&) = delete;
        Update& operator=(const Update&) = delete;

    private:
        IniFile& ini_;
        bool done_ = false;
    };

    // Parses a whole number the way the readers do; false for anything else.
    static bool parseInteger(const QString& text, int& value);

private:
    struct Entry {
        QString key;   // empty for a kept line without "="
        QString value; // the whole line when key is empty
        bool raw = false;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };
    struct Stamp {
        bool exists = false;
        qint64 size = -1;
        qint64 mtimeNs = -1;
        qint64 inode = -1;
        bool operator==(const Stamp&) const = default;
    };

    Stamp stat() const;
    void refresh(); // re-reads the file when it changed on disk
    void parse(const QByteArray& data);
    QByteArray serialize() const;
    void save();
    void changed(); // saves now, or at endUpdate when updating
    Section* findSection(const QString& name);
    Entry* findEntry(Section& s, const QString& key);

    QString path_;
    Stamp stamp_;
    bool loaded_ = false;
    int updateDepth_ = 0;
    bool dirty_ = false;
    std::vector<QString> preamble_; // lines before the first section, kept as they are
    std::vector<Section> sections_;
};

} // namespace pelmar
