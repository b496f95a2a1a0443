// What the README, the pages of docs/, the manual page and the Windows download's README.txt say,
// read from the source tree, against what the program really does: the key tables against the
// key handler (a table that says "farther" where the plane comes nearer is caught here), the
// frame after which the spin stops against the model, and the picture's caption against the
// frame it is drawn at.

#include "app/GLmain.h"
#include "render/StarModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::TKey;
using render::SceneParameters;

std::string ReadFile(const std::string& Path)
{
    std::ifstream in(Path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> lines;
    std::istringstream in(Text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The effect column of a key table's row "| Key | effect |".
std::optional<std::string> TableEffect(const std::string& Readme, const std::string& Key)
{
    const std::string start = "| " + Key + " | ";
    for (const std::string& line : Lines(Readme))
        if (line.rfind(start, 0) == 0) return line.substr(start.size());
    return std::nullopt;
}

// The text after the manual page's ".TP" / ".B Key" pair.
std::optional<std::string> ManualEffect(const std::string& Manual, const std::string& Key)
{
    const auto lines = Lines(Manual);
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        if (lines[i - 1] == ".TP" && lines[i] == ".B " + Key) return lines[i + 1];
    return std::nullopt;
}

// The effect in README.txt's key list: the text after "  Key" and a gap, joined with the lines
// below it that are indented as far and carry it on.
std::optional<std::string> TextTableEffect(const std::string& Readme, const std::string& Key)
{
    const auto lines = Lines(Readme);
    const std::string start = "  " + Key + "  ";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(start, 0) != 0) continue;
        const std::size_t column = lines[i].find_first_not_of(' ', start.size());
        if (column == std::string::npos) return std::string();
        std::string effect = lines[i].substr(column);
        for (std::size_t next = i + 1; next < lines.size() && lines[next].find_first_not_of(' ') == column;
             ++next)
            effect += " " + lines[next].substr(column);
        return effect;
    }
    return std::nullopt;
}

// The README and every page of docs/ that has a key table (a row starting "| Key |").
std::vector<std::string> PagesWithKeyTables()
{
    std::vector<std::string> pages = {STARFIELD_README};
    std::vector<std::string> docs;
    for (const auto& entry : std::filesystem::directory_iterator(STARFIELD_DOCS_DIR))
        if (entry.path().extension() == ".md") docs.push_back(entry.path().string());
    std::sort(docs.begin(), docs.end());
    for (const std::string& page : docs)
        for (const std::string& line : Lines(ReadFile(page)))
            if (line.rfind("| Key |", 0) == 0) {
                pages.push_back(page);
                break;
            }
    return pages;
}

bool Says(const std::string& Text, const std::string& Words)
{
    return Text.find(Words) != std::string::npos;
}

struct TDocumentedKey {
    const char* Name;
    TKey Key;
};

// What the documents must say about one press, from its effect on the scene. The plane of the
// orbits is drawn tilted by ViewTilt about the x axis, starting face-on at 90: a smaller tilt
// takes its top edge away from the viewer. The plane lies ViewDistance along the z axis, the
// viewer at 0 looking down -z: a smaller (more negative) distance is farther away.
std::vector<std::string> ExpectedWords(float TiltChange, float DistanceChange)
{
    std::vector<std::string> words;
    if (TiltChange < 0) words.push_back("top edge away from you");
    if (TiltChange > 0) words.push_back("top edge towards you");
    if (DistanceChange < 0) words.push_back("farther");
    if (DistanceChange > 0) words.push_back("nearer");
    return words;
}

TEST(KeyDocuments, SayWhatEachKeyDoesToTheView)
{
    std::vector<std::pair<std::string, std::string>> pages;
    for (const std::string& path : PagesWithKeyTables())
        pages.emplace_back(path, ReadFile(path));
    // The page says "edge\-on" for "edge-on" and so on.
    std::string manual = ReadFile(STARFIELD_MANUAL_PAGE);
    for (std::size_t at; (at = manual.find("\\-")) != std::string::npos;)
        manual.erase(at, 1);
    const std::string windowsReadme = ReadFile(STARFIELD_WINDOWS_README);
    ASSERT_FALSE(pages.front().second.empty()) << STARFIELD_README;
    ASSERT_FALSE(manual.empty()) << STARFIELD_MANUAL_PAGE;
    ASSERT_FALSE(windowsReadme.empty()) << STARFIELD_WINDOWS_README;

    const TDocumentedKey keys[] = {{"Up", platform::VK_UP},
                                   {"Down", platform::VK_DOWN},
                                   {"Page Up", platform::VK_PRIOR},
                                   {"Page Down", platform::VK_NEXT}};
    for (const TDocumentedKey& key : keys) {
        SCOPED_TRACE(key.Name);
        SceneParameters = {};
        TFormMain form;
        TKey pressed = key.Key;
        form.OnKeyDown(&form, pressed, {});
        const float tilt = SceneParameters.ViewTilt - render::TSceneParameters{}.ViewTilt;
        const float distance = SceneParameters.ViewDistance - render::TSceneParameters{}.ViewDistance;
        const auto expected = ExpectedWords(tilt, distance);
        ASSERT_EQ(expected.size(), 1u) << "the key changes neither or both of tilt and distance";
        const auto opposite = ExpectedWords(-tilt, -distance);

        std::vector<std::string> effects;
        for (const auto& [path, text] : pages) {
            const auto inTable = TableEffect(text, key.Name);
            ASSERT_TRUE(inTable) << path << ": the key table has no row for " << key.Name;
            effects.push_back(*inTable);
        }
        const auto inManual = ManualEffect(manual, key.Name);
        const auto inWindowsReadme = TextTableEffect(windowsReadme, key.Name);
        ASSERT_TRUE(inManual) << "the manual page has no entry for " << key.Name;
        ASSERT_TRUE(inWindowsReadme) << "README.txt's key list has no line for " << key.Name;
        effects.push_back(*inManual);
        effects.push_back(*inWindowsReadme);
        for (const std::string& text : effects) {
            EXPECT_TRUE(Says(text, expected[0])) << "\"" << text << "\" should say \"" << expected[0] << "\"";
            EXPECT_FALSE(Says(text, opposite[0])) << "\"" << text << "\" says \"" << opposite[0] << "\"";
        }
    }
    SceneParameters = {};
}

// The first frame after which the model's spin angle no longer changes: a property of float
// arithmetic, so it is counted, not worked out.
long FramesUntilTheSpinStops()
{
    SceneParameters = {};
    render::ResetStarField();
    for (long frame = 1;; ++frame) {
        const float before = SceneParameters.SpinAngle;
        for (int i = 0; i < render::StarCount; ++i)
            render::StepStar(i);
        if (SceneParameters.SpinAngle == before) return frame - 1;
    }
}

// "458,000" for 458,374.
std::string AboutThousands(long Count)
{
    const long thousands = (Count + 500) / 1000;
    std::string text = std::to_string(thousands);
    for (int at = static_cast<int>(text.size()) - 3; at > 0; at -= 3)
        text.insert(static_cast<std::size_t>(at), ",");
    return text + ",000";
}

TEST(Documents, GiveTheFrameAfterWhichTheSpinStops)
{
    const long frames = FramesUntilTheSpinStops();
    EXPECT_EQ(SceneParameters.SpinAngle, 262144.0f) << "the spin stops at 2^18";
    const std::string words = "after about " + AboutThousands(frames) + " frames";
    for (const char* path : {STARFIELD_README, STARFIELD_DESIGN_PAGE, STARFIELD_MANUAL_PAGE}) {
        const std::string text = ReadFile(path);
        ASSERT_FALSE(text.empty()) << path;
        EXPECT_TRUE(Says(text, words)) << path << " should say \"" << words
                                       << "\" (the model's spin stops after " << frames << " frames)";
    }
    SceneParameters = {};
    render::Stars = {};
}

// The README's picture is drawn by the snapshots target at the frame its rule names
// ("screenshot.png|OPTIONS|FRAME,WIDTH,HEIGHT"), and checked against the program's own frame by
// the snapshot test: its caption must name that frame.
TEST(Documents, CaptionThePictureWithTheFrameItShows)
{
    const std::string rules = ReadFile(STARFIELD_SNAPSHOT_RULES);
    const std::string rule = "\"screenshot.png|";
    const std::size_t at = rules.find(rule);
    ASSERT_NE(at, std::string::npos) << STARFIELD_SNAPSHOT_RULES << " has no rule for screenshot.png";
    const std::size_t frameAt = rules.find('|', at + rule.size()) + 1;
    const std::string frame = rules.substr(frameAt, rules.find(',', frameAt) - frameAt);
    ASSERT_FALSE(frame.empty());
    const std::string words = "The field " + frame + " frames after start";
    EXPECT_TRUE(Says(ReadFile(STARFIELD_README), words))
        << "the README's caption should say \"" << words << "\"";
}

} // namespace
