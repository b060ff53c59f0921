#pragma once
// Opening an SSH session: connect with a timeout, check the host key, log in
// with a key or a password. Runs on the caller's thread and blocks until the
// session is ready or has failed.

#include "platform/ssh/known_hosts.h"

#include <QString>
#include <memory>

struct ssh_key_struct;

namespace pelmar::ssh
{

struct SessionDeleter {
    void operator()(ssh_session_struct* session) const;
};
using SessionPtr = std::unique_ptr<ssh_session_struct, SessionDeleter>;

struct LoginRequest {
    QString host;
    int port = 22;
    QString user;
    QString password; // used when there is no key
    std::shared_ptr<ssh_key_struct> key;
    int timeoutSeconds = 5;
    int keepaliveSeconds = 30;
    SshHostKeyQuestion hostKeyQuestion;
};

// A connected, authenticated session. Throws pelmar::Error with a message for
// the user on any failure (unreachable host, timeout, refused host key,
// refused login).
SessionPtr openLoggedInSession(const LoginRequest& request);

} // namespace pelmar::ssh
