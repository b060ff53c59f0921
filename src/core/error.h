#pragma once
// The program's exception type. `kind` names the error class (shown by the
// connect-error message as "<kind> error raised, with message : <message>");
// `message` is the text the user sees.

#include <QByteArray>
#include <QString>
#include <exception>
#include <new>

namespace pelmar
{

class Error : public std::exception
{
public:
    explicit Error(QString message, QString kind = QStringLiteral("Exception"))
        : message_(std::move(message)), kind_(std::move(kind)), utf8_(message_.toUtf8())
    {
    }
    const QString& message() const noexcept { return message_; }
    const QString& kind() const noexcept { return kind_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QString kind_;
    QByteArray utf8_;
};

// A file could not be read or written; the message carries the system's text.
class FileError : public Error
{
public:
    explicit FileError(QString message) : Error(std::move(message), QStringLiteral("EFileError")) {}
};

// The text the user sees for an exception: an Error's own message, what()
// of any other exception, or a fixed text.
inline QString errorMessage(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const Error& err) {
        return err.message();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& err) {
        return QString::fromUtf8(err.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

inline QString errorMessage(const std::exception& e)
{
    if (const auto* err = dynamic_cast<const Error*>(&e))
        return err->message();
    return QString::fromUtf8(e.what());
}

} // namespace pelmar
