#include "commands/app.hpp"

#include <gtest/gtest.h>

#include "fakes/desktop.hpp"

TEST(AppCommandsTest, Placeholder) {}
