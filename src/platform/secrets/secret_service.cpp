/*
 * Stores, finds and clears passwords in the desktop Secret Service through libsecret's blocking
 * calls, each item keyed by the three attributes store, connection and key under one schema. Each
 * public method first checks that a session bus already exists. It then runs the libsecret call
 * inside withTimeout, whose watchdog thread cancels the call's GCancellable if the call has not
 * returned within SecretService::kTimeoutMs. After a call runs, takeError turns any GError into
 * lastError_, with empty text meaning success.
 */
#include "platform/secrets/secret_service.h"

#include <QByteArray>
#include <QFileInfo>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>

namespace pelmar
{

namespace
{

const SecretSchema* schema()
{
    // The schema is static, so libsecret always gets a pointer that lives for the whole program.
    // SECRET_SCHEMA_NONE keeps matching on the schema name, the nullptr entry ends the attribute
    // list, and the trailing zeros fill reserved fields.
    static const SecretSchema s = {"org.pelmar.Connection",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"store", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"connection", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// A session bus that exists already. Without one GLib would try to start
// one through X11 (dbus-launch), which may hang or start a second desktop
// service.
bool sessionBusNamed()
{
    if (!qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty())
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // $XDG_RUNTIME_DIR/bus is the usual per-user bus socket. Only an existing file counts.
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

// Runs `call` with a cancellable that a watchdog cancels after the time-out.
template <typename Call> auto withTimeout(Call call)
{
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // The predicate covers spurious wakeups and the case where the call finished before the
    // watchdog began waiting. In that case the cancellable is left alone.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, std::chrono::milliseconds(SecretService::kTimeoutMs), [&] { return done; }))
            g_cancellable_cancel(cancellable);
    });
    // Stop's destructor runs when call returns or throws. It sets done, wakes the watchdog and
    // joins it before the mutex, flag and thread go away; a std::thread destroyed while still
    // joinable would end the program. The cancellable is unreferenced only after the join, so the
    // watchdog never cancels a freed object.
    struct Stop {
        std::mutex& mutex;
        std::condition_variable& finished;
        bool& done;
        std::thread& watchdog;
        GCancellable* cancellable;
        ~Stop()
        {
            {
                std::lock_guard lock(mutex);
                done = true;
            }
            finished.notify_all();
            watchdog.join();
            g_object_unref(cancellable);
        }
    } stop{mutex, finished, done, watchdog, cancellable};
    // A cancelled libsecret call returns with a GError set, which takeError then reports.
    return call(cancellable);
}

QString takeError(GError* error)
{
    // A null error means success and gives an empty string. Otherwise the message is copied and
    // the GError is freed.
    if (!error)
        return {};
    const QString text = QString::fromUtf8(error->message);
    g_error_free(error);
    return text;
}

} // namespace

bool SecretService::available()
{
    if (!sessionBusNamed()) {
        lastError_ = QStringLiteral("No session bus");
        return false;
    }
    // A look-up of something never stored: answered without an error only
    // by a working service.
    GError* error = nullptr;
    // All three attributes are empty strings. Finding nothing without an error still counts as an
    // answer, and a timeout turns into an error, so the method returns false.
    gchar* found = withTimeout([&](GCancellable* c) {
        return secret_password_lookup_sync(schema(), c, &error, "store", "", "connection", "", "key", "", nullptr);
    });
    if (found)
        secret_password_free(found);
    lastError_ = takeError(error);
    return lastError_.isEmpty();
}

bool SecretService::keep(const QString& store, const QString& connection, const QString& key, const QString& secret)
{
    if (!sessionBusNamed()) {
        lastError_ = QStringLiteral("No session bus");
        return false;
    }
    const QByteArray s = store.toUtf8(), c = connection.toUtf8(), k = key.toUtf8(), v = secret.toUtf8();
    // The label is what the keyring's own window shows for the item.
    const QByteArray label = QStringLiteral("Pelmar: %1 of connection %2").arg(key, connection).toUtf8();
    GError* error = nullptr;
    const gboolean ok = withTimeout([&](GCancellable* cancellable) {
        // libsecret updates an item whose attributes already match instead of adding a second one.
        return secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), v.constData(),
                                          cancellable, &error, "store", s.constData(), "connection", c.constData(),
                                          "key", k.constData(), nullptr);
    });
    lastError_ = takeError(error);
    // Success needs both a TRUE result and no error text.
    return ok && lastError_.isEmpty();
}

std::optional<QString> SecretService::find(const QString& store, const QString& connection, const QString& key)
{
    if (!sessionBusNamed()) {
        lastError_ = QStringLiteral("No session bus");
        return std::nullopt;
    }
    const QByteArray s = store.toUtf8(), c = connection.toUtf8(), k = key.toUtf8();
    GError* error = nullptr;
    gchar* found = withTimeout([&](GCancellable* cancellable) {
        return secret_password_lookup_sync(schema(), cancellable, &error, "store", s.constData(), "connection",
                                           c.constData(), "key", k.constData(), nullptr);
    });
    lastError_ = takeError(error);
    // nullopt means either not found (lastError_ empty) or failed (lastError_ set). Callers tell
    // the two apart through lastError().
    if (!found)
        return std::nullopt;
    const QString text = QString::fromUtf8(found);
    // secret_password_free clears the password memory before freeing it.
    secret_password_free(found);
    return text;
}

void SecretService::forget(const QString& store, const QString& connection, const QString& key)
{
    // Without a bus, this returns at once and leaves lastError_ as the previous call set it.
    if (!sessionBusNamed())
        return;
    const QByteArray s = store.toUtf8(), c = connection.toUtf8(), k = key.toUtf8();
    GError* error = nullptr;
    withTimeout([&](GCancellable* cancellable) {
        return secret_password_clear_sync(schema(), cancellable, &error, "store", s.constData(), "connection",
                                          c.constData(), "key", k.constData(), nullptr);
    });
    lastError_ = takeError(error);
}

} // namespace pelmar
