// The kit's recognised lines with their boxes through the real daemon: real Tesseract on
// the style fixtures (tests/data/describer/styles/make_styles.py), builtin engine.
#include "OrvantaKit/describer/DaemonDescriber.hpp"
#include "OrvantaKit/describer/png/PngCodec.hpp"
#include "OrvantaKit/ocr/OCRLanguages.hpp"
#include "OrvantaKit/ocr/tesseract/TesseractTextRecognizer.hpp"
#include "OrvantaKit/ocr/tesseract/TesseractTextRequestPerformer.hpp"
#include "tests/support/TempDirectory.hpp"
#include "tests/support/TestPaths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <vector>

namespace orvanta {
namespace {

const std::string styles = orvanta::test::testDataDir() + "/describer/styles/";

// The same recogniser without its boxes, as an older kit sent the lines.
class WithoutBoxes : public OCRTextRecognizing {
  public:
    std::vector<std::string> recognizeTextLines(const Image& image) override {
        return recognizer_.recognizeTextLines(image);
    }

  private:
    TesseractTextRecognizer recognizer_;
};

class DescriberLayoutTest : public ::testing::Test {
  protected:
    std::unique_ptr<DaemonDescriber> describer(std::shared_ptr<OCRTextRecognizing> recognizer,
                                               std::optional<std::string> language = std::nullopt) {
        DaemonDescriber::Environment environment;
        environment.temporaryDirectory = temporary.path();
        environment.daemonEnvironment = {{"ORVANTA_DESCRIBER_ENGINE", "builtin"}};
        environment.language = std::move(language);
        return std::make_unique<DaemonDescriber>(
            DaemonDescriberConfig{"/usr/bin/python3",
                                  orvanta::test::sourceDir() + "/daemon/orvanta_daemon.py",
                                  (home / "models").string()},
            std::move(recognizer), PngCodec::encode, environment);
    }

    static CapturedFrame slide(const std::string& name) {
        auto image = PngCodec::decode(styles + name);
        EXPECT_TRUE(image) << name;
        return {image ? *image : Image::filled(2, 2, 255, 255, 255), 0};
    }

    static std::string firstSentence(const std::string& text) {
        auto end = text.find(". ");
        return end == std::string::npos ? text : text.substr(0, end + 1);
    }

    testing::TempDirectory home;
    testing::TempDirectory temporary;
};

// An engine loaded ahead on its own thread reads what one loaded on demand reads; one that
// cannot load fails each recognition with the message an engine loaded on demand gives;
// one dropped while it loads is waited for.
TEST(TesseractEarlyLoadTest, ReadsAsOnDemandAndAFailedLoadIsReportedByRecognition) {
    auto picture = PngCodec::decode(styles + "gold_title.png");
    ASSERT_TRUE(picture);
    auto expected = TesseractTextRequestPerformer().recognizeWords(*picture);
    EXPECT_FALSE(expected.empty());
    TesseractTextRequestPerformer early;
    early.loadEngineEarly();
    EXPECT_EQ(early.recognizeWords(*picture), expected);

    for (auto load : {false, true}) {
        TesseractTextRequestPerformer missing("zzz");
        if (load)
            missing.loadEngineEarly();
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                missing.recognizeWords(*picture);
                ADD_FAILURE() << "read without language data";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Tesseract could not load the language data for zzz");
            }
        }
    }
    TesseractTextRequestPerformer().loadEngineEarly();
}

TEST_F(DescriberLayoutTest, BoxesKeepATwoLineTitleWholeAndATableRowTogether) {
    auto withBoxes = describer(std::make_shared<TesseractTextRecognizer>());
    auto title = withBoxes->describe(slide("two_line_title.png"), VerbosityLevel::detailed,
                                     OCRGrounding::on);
    EXPECT_NE(
        firstSentence(title.text).find("Why Our Customers Stay With Us for More Than Ten Years"),
        std::string::npos)
        << title.text;
    auto table =
        withBoxes->describe(slide("table.png"), VerbosityLevel::detailed, OCRGrounding::on);
    EXPECT_NE(table.text.find("Row 3: Testing, Chen Wei, June."), std::string::npos) << table.text;

    // The same lines without boxes lose the table's rows.
    auto plain = describer(std::make_shared<WithoutBoxes>())
                     ->describe(slide("table.png"), VerbosityLevel::detailed, OCRGrounding::on);
    EXPECT_EQ(plain.text.find("Row 3: Testing, Chen Wei, June."), std::string::npos) << plain.text;
}

TEST_F(DescriberLayoutTest, GoldTitleIsReadFromTheColourPicture) {
    auto scene =
        describer(std::make_shared<TesseractTextRecognizer>())
            ->describe(slide("gold_title.png"), VerbosityLevel::standard, OCRGrounding::on);
    EXPECT_NE(firstSentence(scene.text).find("Annual Awards Evening"), std::string::npos)
        << scene.text;
}

TEST_F(DescriberLayoutTest, ARevealSequenceSaysOnlyWhatWasAdded) {
    auto reader = describer(std::make_shared<TesseractTextRecognizer>());
    auto first = reader->describeChanges(slide("reveal_1.png"), VerbosityLevel::standard,
                                         OCRGrounding::on, std::nullopt);
    EXPECT_NE(first.text.find("Revenue grew 12 percent"), std::string::npos) << first.text;
    auto second = reader->describeChanges(slide("reveal_2.png"), VerbosityLevel::standard,
                                          OCRGrounding::on, std::nullopt);
    EXPECT_EQ(second.text.find("Revenue"), std::string::npos) << second.text;
    EXPECT_NE(second.text.find("Costs fell by 3 percent"), std::string::npos) << second.text;
    auto third = reader->describeChanges(slide("reveal_3.png"), VerbosityLevel::standard,
                                         OCRGrounding::on, std::nullopt);
    EXPECT_EQ(third.text.find("Costs"), std::string::npos) << third.text;
    EXPECT_NE(third.text.find("Next review in March"), std::string::npos) << third.text;

    // Describe-now on the same picture gives the whole slide.
    auto whole =
        reader->describe(slide("reveal_3.png"), VerbosityLevel::standard, OCRGrounding::on);
    EXPECT_NE(whole.text.find("Revenue grew 12 percent"), std::string::npos) << whole.text;
}

// A lone line of small print under large text on a full-HD slide: Tesseract drops it as
// noise once the picture is reduced (even to three quarters), so pictures are read at
// their own size.
TEST_F(DescriberLayoutTest, SmallPrintOnAWideSlideIsRead) {
    auto recognizer = std::make_shared<TesseractTextRecognizer>();
    const RecognizedLines lines = recognizer->recognizeLines(slide("wide_small_print.png").image);
    ASSERT_EQ(lines.boxes.size(), lines.texts.size());
    std::optional<TextBox> note;
    for (std::size_t i = 0; i < lines.texts.size(); ++i)
        if (lines.texts[i].find("audited by Whitfield accountants") != std::string::npos)
            note = lines.boxes[i];
    // Drawn at (100, 960) in 16-pixel letters.
    ASSERT_TRUE(note) << ::testing::PrintToString(lines.texts);
    EXPECT_NEAR((*note)[0], 100, 8);
    EXPECT_NEAR((*note)[1], 963, 8);

    auto scene =
        describer(recognizer)
            ->describe(slide("wide_small_print.png"), VerbosityLevel::detailed, OCRGrounding::on);
    EXPECT_NE(firstSentence(scene.text).find("Regional Sales Review"), std::string::npos)
        << scene.text;
    EXPECT_NE(scene.text.find("Whitfield accountants in November"), std::string::npos)
        << scene.text;
}

// A black title on a dark band of a full-HD slide: the reduced reading gives the band back
// as empty words, and the title's words are far enough apart to be found one by one.
TEST_F(DescriberLayoutTest, ADarkTitleOnABandOfAWideSlideIsReadWhole) {
    auto scene =
        describer(std::make_shared<TesseractTextRecognizer>())
            ->describe(slide("wide_dark_band.png"), VerbosityLevel::standard, OCRGrounding::on);
    EXPECT_NE(firstSentence(scene.text).find("\"Some Facts about Harbour Tides\""),
              std::string::npos)
        << scene.text;
    EXPECT_NE(scene.text.find("Spring tides follow the full moon"), std::string::npos)
        << scene.text;
}

// The demo window's pointer (a striped arrow, widening downwards) drawn onto a picture.
Image withPointer(const Image& picture, int left, int top) {
    std::vector<std::uint8_t> pixels(std::size_t(picture.width()) * 4 *
                                     std::size_t(picture.height()));
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(&pixels[std::size_t(y) * std::size_t(picture.width()) * 4], picture.row(y),
                    std::size_t(picture.width()) * 4);
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < std::max(1, row * 3 / 4); ++column) {
            const std::size_t at = (std::size_t(top + row) * std::size_t(picture.width()) +
                                    std::size_t(left + column)) *
                                   4;
            const std::uint8_t value = row % 2 ? 0 : 255;
            pixels[at] = pixels[at + 1] = pixels[at + 2] = value;
        }
    return *Image::fromBGRA(picture.width(), picture.height(), std::size_t(picture.width()) * 4,
                            std::move(pixels));
}

// `picture` reduced by `scale` (below 1), each pixel the mean of the pixels it covers, as a
// meeting window shows a shared screen smaller.
Image reduced(const Image& picture, double scale) {
    const int width = int(picture.width() * scale), height = int(picture.height() * scale);
    std::vector<std::uint8_t> pixels(std::size_t(width) * 4 * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int left = int(x / scale), right = std::max(left + 1, int((x + 1) / scale));
            const int top = int(y / scale), bottom = std::max(top + 1, int((y + 1) / scale));
            for (int channel = 0; channel < 4; ++channel) {
                int sum = 0;
                for (int sy = top; sy < bottom; ++sy)
                    for (int sx = left; sx < right; ++sx)
                        sum += picture.row(sy)[sx * 4 + channel];
                pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 +
                       std::size_t(channel)] =
                    std::uint8_t(sum / ((bottom - top) * (right - left)));
            }
        }
    return *Image::fromBGRA(width, height, std::size_t(width) * 4, std::move(pixels));
}

// A presenter's pointer resting on the title line, before, between and on its words, at
// the size the slide is shared and at a meeting window's smaller size: the title is said
// first and stays the title, not a point.
TEST_F(DescriberLayoutTest, APointerOnTheTitleLineLeavesTheTitleFirst) {
    auto welcome =
        PngCodec::decode(orvanta::test::sourceDir() + "/Orvanta/demo/slides/1-welcome.png");
    ASSERT_TRUE(welcome);
    auto reader = describer(std::make_shared<TesseractTextRecognizer>());
    struct Case {
        double scale;
        int x, y; // on the full-size slide, whose title spans x 60-590, y 53-88
    };
    for (const Case& c :
         {Case{1, 365, 50}, Case{1, 372, 65}, Case{1, 345, 75}, Case{1, 120, 60}, Case{1, 450, 70},
          Case{2.0 / 3, 365, 60}, Case{2.0 / 3, 300, 75}, Case{0.52, 372, 55}}) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " at " << c.x << "," << c.y);
        const Image picture = c.scale == 1 ? *welcome : reduced(*welcome, c.scale);
        const auto scene =
            reader->describe({withPointer(picture, int(c.x * c.scale), int(c.y * c.scale)), 0},
                             VerbosityLevel::standard, OCRGrounding::on);
        const std::string first = firstSentence(scene.text);
        EXPECT_NE(first.find("titled \"Welcome"), std::string::npos) << scene.text;
        EXPECT_NE(first.find("Orvanta\"."), std::string::npos) << scene.text;
        EXPECT_NE(scene.text.find("It has three points. First: Watches one shared window."),
                  std::string::npos)
            << scene.text;
    }
}

// How many of `expected` (lower-case words of four or more letters or digits) `text` says.
std::size_t wordsSaid(const std::string& text, const std::set<std::string>& expected) {
    std::set<std::string> said;
    std::string word;
    for (const char c : text + " ") {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            word += char(std::tolower(static_cast<unsigned char>(c)));
            continue;
        }
        if (word.size() >= 4)
            said.insert(word);
        word.clear();
    }
    return std::size_t(std::count_if(expected.begin(), expected.end(),
                                     [&](const std::string& w) { return said.count(w) > 0; }));
}

// Slides as a meeting shows them: through VP8 or x264 at 100 or 300 kbit/s and reduced
// to a meeting window's 640 or 960 pixels, one to four seconds after the change
// (scripts/make_codec_slides.py; tests/data/describer/codec/truth.json names each
// frame's clean picture). The title is said first wherever the clean picture has it
// first, and word recall stays within 2 points of the clean pictures'.
TEST_F(DescriberLayoutTest, SlidesThroughAVideoCodecReadAsTheirCleanPictures) {
    const std::string folder = orvanta::test::testDataDir() + "/describer/codec/";
    std::ifstream stream(folder + "truth.json");
    const auto truth = nlohmann::json::parse(stream);
    ASSERT_FALSE(truth.empty());
    auto reader = describer(std::make_shared<TesseractTextRecognizer>());
    std::map<std::string, std::string> cleanTexts;
    const auto read = [&](const std::string& file) {
        auto image = PngCodec::decode(folder + file);
        EXPECT_TRUE(image) << file;
        return image
                   ? reader->describe({*image, 0}, VerbosityLevel::detailed, OCRGrounding::on).text
                   : std::string();
    };
    std::size_t cleanSaid = 0, degradedSaid = 0, total = 0;
    for (const auto& entry : truth) {
        const std::string file = entry.at("file"), clean = entry.at("clean");
        const std::string title = entry.at("title");
        const std::set<std::string> expected = entry.at("words");
        SCOPED_TRACE(file);
        if (!cleanTexts.count(clean))
            cleanTexts[clean] = read(clean);
        const std::string degraded = read(file);
        total += expected.size();
        cleanSaid += wordsSaid(cleanTexts[clean], expected);
        degradedSaid += wordsSaid(degraded, expected);
        if (firstSentence(cleanTexts[clean]).find("\"" + title + "\"") != std::string::npos)
            EXPECT_NE(firstSentence(degraded).find("\"" + title + "\""), std::string::npos)
                << degraded;
    }
    EXPECT_GE(100.0 * double(degradedSaid) / double(total),
              100.0 * double(cleanSaid) / double(total) - 2.0)
        << degradedSaid << " and " << cleanSaid << " of " << total << " words";
}

TEST_F(DescriberLayoutTest, GermanDataLeadingKeepsTheUmlauts) {
    auto languages =
        OCRLanguages::resolve(std::nullopt, "de_DE.UTF-8", [](const std::string&) { return true; });
    auto scene = describer(std::make_shared<TesseractTextRecognizer>(languages.tesseract),
                           languages.language)
                     ->describe(slide("german.png"), VerbosityLevel::standard, OCRGrounding::on);
    EXPECT_NE(scene.text.find("Kobaltminen in Südafrika"), std::string::npos) << scene.text;
    EXPECT_NE(scene.text.find("zerstören"), std::string::npos) << scene.text;
}

} // namespace
} // namespace orvanta
