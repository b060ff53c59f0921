/*
 * Stores provider options as an ordered list of name/value pairs. Names match without regard to
 * letter case and without any prefix up to the last dot, so "SQLite.Direct" and "direct" refer to
 * the same option.
 */
#include "platform/db/driver.h"

namespace pelmar::db
{

namespace
{

// "SQLite.Direct" -> "Direct".
QStringView bareName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QStringView(name) : QStringView(name).mid(dot + 1);
}

} // namespace

void ProviderOptions::set(const QString& name, const QString& value)
{
    const QStringView bare = bareName(name);
    for (auto& item : items_) {
        if (bare.compare(item.first, Qt::CaseInsensitive) == 0) {
            item.second = value;
            return;
        }
    }
    // A new option is stored under its bare name. Setting an existing option keeps the spelling it
    // was first stored with.
    items_.emplace_back(bare.toString(), value);
}

QString ProviderOptions::value(const QString& name) const
{
    const QStringView bare = bareName(name);
    for (const auto& item : items_)
        if (bare.compare(item.first, Qt::CaseInsensitive) == 0)
            return item.second;
    return {};
}

bool ProviderOptions::isSet(const QString& name) const
{
    const QStringView bare = bareName(name);
    for (const auto& item : items_)
        if (bare.compare(item.first, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool ProviderOptions::flag(const QString& name) const
{
    const QString v = value(name).trimmed();
    // After trimming, only True, Yes (any case) or 1 count as on. Anything else, including an
    // absent option, is off.
    return v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1") ||
           v.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0;
}

} // namespace pelmar::db
