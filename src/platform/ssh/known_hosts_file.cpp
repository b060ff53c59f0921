#include "platform/ssh/known_hosts_file.h"

#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>

namespace pelmar::ssh
{

namespace
{

// "|1|salt|hash": HMAC-SHA1 of the name keyed by the salt, both Base64.
bool hashedMatches(const QByteArray& pattern, const QByteArray& name)
{
    const QList<QByteArray> parts = pattern.split('|');
    if (parts.size() != 4 || parts[1] != "1")
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2]);
    const QByteArray hash = QByteArray::fromBase64(parts[3]);
    return !salt.isEmpty() && QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1) == hash;
}

// OpenSSH patterns: "*" any run of characters, "?" one character, the rest
// literally (brackets of "[host]:port" included), letter case ignored.
bool globMatches(const QByteArray& pattern, const QByteArray& name)
{
    qsizetype p = 0, n = 0, star = -1, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || QChar::toLower(uchar(pattern[p])) == QChar::toLower(uchar(name[n])))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The comma-separated host field names the server (a negated pattern that
// matches excludes it).
bool namesHost(const QByteArray& field, const QByteArray& name)
{
    bool named = false;
    for (const QByteArray& raw : field.split(',')) {
        QByteArray pattern = raw.trimmed();
        if (pattern.isEmpty())
            continue;
        const bool negated = pattern.startsWith('!');
        if (negated)
            pattern.remove(0, 1);
        const bool hit = pattern.startsWith('|') ? hashedMatches(pattern, name) : globMatches(pattern, name);
        if (hit && negated)
            return false;
        named = named || hit;
    }
    return named;
}

QList<QByteArray> fieldsOf(const QByteArray& line)
{
    QList<QByteArray> fields;
    for (const QByteArray& f : line.simplified().split(' '))
        if (!f.isEmpty())
            fields << f;
    return fields;
}

} // namespace

KnownHostVerdict judgeKnownHosts(const QByteArray& contents, const QString& hostPattern, const QByteArray& keyType,
                                 const QByteArray& keyBase64)
{
    const QByteArray name = hostPattern.toUtf8();
    bool matches = false, changed = false, otherType = false;
    qsizetype pos = 0;
    while (pos < contents.size()) {
        qsizetype end = contents.indexOf('\n', pos);
        if (end < 0)
            end = contents.size();
        QByteArray line = contents.mid(pos, end - pos);
        pos = end + 1;
        line.replace('\0', ' ');
        line = line.trimmed(); // also drops a CR of CRLF endings
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QList<QByteArray> fields = fieldsOf(line);
        QByteArray marker;
        if (fields.value(0).startsWith('@'))
            marker = fields.takeFirst();
        if (fields.isEmpty() || !namesHost(fields[0], name))
            continue;
        if (marker == "@cert-authority")
            continue; // keys that sign host certificates, not host keys
        const QByteArray type = fields.value(1);
        const QByteArray key = fields.value(2);
        const bool same = type == keyType && key == keyBase64;
        if (marker == "@revoked") {
            if (same)
                return KnownHostVerdict::Revoked;
            continue;
        }
        if (!marker.isEmpty())
            continue; // a marker this reader does not know: not a plain entry
        if (same)
            matches = true;
        else if (type == keyType || key.isEmpty() || type.isEmpty() || QByteArray::fromBase64(key).isEmpty())
            changed = true; // another key of that type, or an entry too damaged to tell
        else if (type.startsWith("ssh-") || type.startsWith("ecdsa-") || type.startsWith("sk-"))
            otherType = true;
        else
            changed = true; // an unknown key type for the server: not to be trusted blindly
    }
    if (changed)
        return KnownHostVerdict::Changed;
    if (matches)
        return KnownHostVerdict::Matches;
    if (otherType)
        return KnownHostVerdict::OtherType;
    return KnownHostVerdict::NotListed;
}

} // namespace pelmar::ssh
