#include "platform/keys.hpp"

#include <array>

namespace mq::platform {
namespace {

constexpr std::array kNames = {
#define MQ_PLATFORM_KEY_NAME(name) std::string_view(#name),
    MQ_PLATFORM_KEYS(MQ_PLATFORM_KEY_NAME)
#undef MQ_PLATFORM_KEY_NAME
};

}  // namespace

std::string_view key_name(Key key) { return kNames[static_cast<std::size_t>(key)]; }

}  // namespace mq::platform
