/*
 * Checks that a new device counts one frame after one step.
 */
#include <gtest/gtest.h>
#include "services/engine.h"
TEST(Smoke, DeviceFrames) { eng::Device d; d.Frame(0.1f); EXPECT_EQ(d.frameCount(), 1); }
