/*
 * Checks the banner's first nine characters: program name and version.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "version.h"

TEST(Banner, StartsWithNameAndVersion) {
    EXPECT_EQ(0, std::strncmp(zkt_banner, "zkt V2.60", 9));
}
