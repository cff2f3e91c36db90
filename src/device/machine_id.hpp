// The device identifier: 64 lower-case hexadecimal digits that name this
// machine, the same on every call and across restarts, without giving away
// the machine's own identity.
//
// It is the HMAC-SHA-256 of the machine's identity, keyed with a salt fixed
// when the program is built (MQ_DEVICE_ID_SALT, 21 characters). The identity
// is the content of /etc/machine-id, or of /var/lib/dbus/machine-id where the
// first is missing or empty, without its surrounding white space. A machine
// with neither gets the identifier of the empty identity, and a warning.
//
// Thread-safety: pure functions over files that do not change while the
// system runs; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mq::device {

// The device identifier of this machine.
std::string get_machine_id();

// The first non-empty content of `sources` (trimmed), or none.
std::optional<std::string> read_machine_identity(std::span<const std::filesystem::path> sources);

// HMAC-SHA-256 of `identity` under the build's salt, in lower-case hex.
std::string device_id_of(std::string_view identity);

}  // namespace mq::device
