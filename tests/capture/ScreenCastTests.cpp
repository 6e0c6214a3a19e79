// The portable side of capture through a desktop's screen-cast portal: reading a frame
// out of shared memory with its crop, when a stream has ended, and the remembered choice.
#include "OrvantaKit/capture/ScreenCastChoiceStore.hpp"
#include "OrvantaKit/capture/ScreenCastStreamEnd.hpp"
#include "OrvantaKit/capture/SharedFrameConversion.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orvanta {
namespace {

// A width × height frame in BGRx with `stride` bytes a row; pixel (x, y) has blue = x,
// green = y, red = 7 and a fourth byte of 0 (undefined in BGRx).
std::vector<std::uint8_t> gradient(int width, int height, int stride) {
    std::vector<std::uint8_t> bytes(std::size_t(stride) * height, 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bytes.data() + std::size_t(y) * stride + x * 4;
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = 7, p[3] = 0;
        }
    return bytes;
}

TEST(SharedFrameConversion, CropsToTheWindowAndClipsToTheFrame) {
    const int width = 40, height = 30, stride = 176; // rows padded past width * 4
    const auto bytes = gradient(width, height, stride);
    const SharedFrame frame{bytes.data(), bytes.size(), width,
                            height,       stride,       SharedPixelOrder::bgrx};
    struct Case {
        std::optional<FrameCrop> crop;
        int width, height, firstX, firstY;
    };
    const Case cases[] = {
        {std::nullopt, 40, 30, 0, 0},               // no crop: the whole buffer
        {FrameCrop{5, 3, 10, 8}, 10, 8, 5, 3},      // the window's place in the buffer
        {FrameCrop{30, 25, 50, 50}, 10, 5, 30, 25}, // reaching past the frame
        {FrameCrop{-4, -2, 8, 6}, 4, 4, 0, 0},      // starting before it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crop ? c.crop->x : -1);
        auto image = convertSharedFrame(frame, c.crop);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
        EXPECT_EQ(image->pixel(0, 0),
                  (Image::Pixel{std::uint8_t(c.firstX), std::uint8_t(c.firstY), 7, 255}));
        EXPECT_EQ(image->pixel(c.width - 1, c.height - 1),
                  (Image::Pixel{std::uint8_t(c.firstX + c.width - 1),
                                std::uint8_t(c.firstY + c.height - 1), 7, 255}));
    }
}

TEST(SharedFrameConversion, RefusesFramesThatDoNotFitTheirBytesOrLeaveNoPixel) {
    const auto bytes = gradient(40, 30, 160);
    const SharedFrame whole{bytes.data(), bytes.size(), 40, 30, 160, SharedPixelOrder::bgrx};
    SharedFrame shortBytes = whole;
    shortBytes.size -= 1;
    SharedFrame narrowStride = whole;
    narrowStride.stride = 100;
    SharedFrame noData = whole;
    noData.data = nullptr;
    for (const SharedFrame& frame : {shortBytes, narrowStride, noData})
        EXPECT_FALSE(convertSharedFrame(frame, std::nullopt));
    EXPECT_FALSE(convertSharedFrame(whole, FrameCrop{50, 0, 10, 10}));
    EXPECT_FALSE(convertSharedFrame(whole, FrameCrop{0, 0, 0, 10}));
}

TEST(SharedFrameConversion, RedFirstOrdersAreSwappedAndWideWindowsScaledDown) {
    std::vector<std::uint8_t> rgbx = {10, 20, 30, 0, 40, 50, 60, 0};
    auto image = convertSharedFrame({rgbx.data(), rgbx.size(), 2, 1, 8, SharedPixelOrder::rgbx},
                                    std::nullopt);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(1, 0), (Image::Pixel{60, 50, 40, 255}));

    const auto wide = gradient(3840, 4, 3840 * 4);
    image =
        convertSharedFrame({wide.data(), wide.size(), 3840, 4, 3840 * 4, SharedPixelOrder::bgra},
                           FrameCrop{0, 0, 3840, 4});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 1920);
    EXPECT_EQ(image->height(), 2);
}

TEST(ScreenCastStreamEnd, EndsOnPauseAfterStreamingErrorOrLostConnectionOnce) {
    using S = ScreenCastStreamEnd::State;
    struct Case {
        const char* name;
        std::vector<S> states;
        int endsAt; // index of the change that ends it, -1 for never
    };
    const Case cases[] = {
        {"negotiation pauses before the first frame", {S::connecting, S::paused, S::streaming}, -1},
        {"window closed: paused after streaming",
         {S::connecting, S::paused, S::streaming, S::paused},
         3},
        {"a still window keeps streaming", {S::connecting, S::streaming, S::streaming}, -1},
        {"failure", {S::connecting, S::error}, 1},
        {"disconnected by the server", {S::connecting, S::paused, S::unconnected}, 2},
        {"unconnected before connecting", {S::unconnected, S::connecting}, -1},
        {"ends once", {S::connecting, S::streaming, S::paused, S::error, S::unconnected}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenCastStreamEnd end;
        int endedAt = -1;
        for (std::size_t i = 0; i < c.states.size(); ++i)
            if (end.stateChanged(c.states[i])) {
                EXPECT_EQ(endedAt, -1) << "ended twice";
                endedAt = int(i);
            }
        EXPECT_EQ(endedAt, c.endsAt);
    }
    ScreenCastStreamEnd closed;
    closed.stateChanged(S::streaming);
    EXPECT_TRUE(closed.connectionLost()); // the portal session closed
    EXPECT_FALSE(closed.stateChanged(S::paused));
    EXPECT_FALSE(closed.connectionLost());
}

struct ChoiceStoreTest : ::testing::Test {
    std::shared_ptr<SettingsStore> settings = SettingsStore::inMemory();
    ScreenCastChoiceStore store{settings};
    WindowSelectionStore selections{settings};
};

TEST_F(ChoiceStoreTest, TheNewestTokenIsSavedWithTheWindowChoice) {
    EXPECT_FALSE(store.load());
    store.save("token-1", "Terminal", "Quarterly Results");
    store.save("token-2", std::nullopt, "Quarterly Results (2)");
    EXPECT_EQ(store.load(),
              (ScreenCastChoiceStore::Choice{"token-2", "Shared window", "Quarterly Results (2)"}));
    EXPECT_EQ(selections.load(),
              (WindowSelection{"Shared window", "Quarterly Results (2)", std::string("1")}));
    store.save("token-3", "", std::nullopt);
    EXPECT_EQ(store.load(),
              (ScreenCastChoiceStore::Choice{"token-3", "Shared window", "the shared window"}));
}

TEST_F(ChoiceStoreTest, AnUnfinishedChoiceNeverLeavesTheDialogAsTheSavedWindow) {
    const WindowSelection dialog{"Desktop dialog", "Choose a window", std::string("2")};
    // Nothing remembered: the dialog's entry is removed.
    selections.save(dialog);
    store.restoreAfterUnfinishedChoice();
    EXPECT_FALSE(selections.load());
    EXPECT_FALSE(settings->contains(WindowSelectionStore::windowIDDefaultsKey));

    // A remembered window comes back; its token stays.
    store.save("token-1", "Terminal", "Slides");
    selections.save(dialog);
    store.restoreAfterUnfinishedChoice();
    EXPECT_EQ(store.load()->restoreToken, "token-1");
    EXPECT_EQ(selections.load()->windowID, std::optional<std::string>("1"));

    // The remembered window itself is left alone.
    store.save("token-2", "Terminal", "Slides");
    store.restoreAfterUnfinishedChoice();
    EXPECT_EQ(store.load(), (ScreenCastChoiceStore::Choice{"token-2", "Terminal", "Slides"}));
}

} // namespace
} // namespace orvanta
