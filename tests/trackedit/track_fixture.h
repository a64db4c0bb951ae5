#pragma once
// Set-up of the track editor tests: a fresh store, screen, editor state and file path for every test,
// the bar on track 1.

#include <gtest/gtest.h>

#include "dos/heap.h"
#include "eventedit/state.h"
#include "screen/filesel.h"
#include "screen/platform/headless.h"
#include "screen/screen.h"
#include "store/song.h"
#include "store/store.h"
#include "trackedit/trackedit.h"

class TrackFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        store_reset(1u << 20);
        scr_headless();
        ed_state_reset();
        file_path_reset();
        tl_reset();
    }
    void TearDown() override { store_reset(HEAP_DEFAULT_CAPACITY); }
};
