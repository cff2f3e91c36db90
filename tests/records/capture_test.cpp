// The capture commands' arguments and results: what the arguments accept and
// refuse, the exact result texts, and the background text that names a
// thumbnail file.
#include "records/capture.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "reading.hpp"

namespace mq::records {
namespace {

using reading::arg_read;
using reading::Case;

TEST(CaptureRecordsTest, RegionArgument) {
  const std::string prefix = "invalid args `region` for command `capture_region`: ";
  const std::vector<Case> cases = {
      {R"({"x":-1920,"y":0,"width":0,"height":1080})", R"(ok: {"x":-1920,"y":0,"width":0,"height":1080})"},
      {R"({"height":4294967295,"width":1,"y":2147483647,"x":-2147483648,"extra":[1]})",
       R"(ok: {"x":-2147483648,"y":2147483647,"width":1,"height":4294967295})"},
      {"[1,2,3,4]", R"(ok: {"x":1,"y":2,"width":3,"height":4})"},
      {"[1,2,3]", prefix + "invalid length 3, expected struct Region with 4 elements"},
      {"[1,2,3,4,5]", prefix + "invalid length 5, expected fewer elements in array"},
      {R"({"x":0,"y":0,"width":10})", prefix + "missing field `height`"},
      {R"({"x":2147483648,"y":0,"width":1,"height":1})",
       prefix + "invalid value: integer `2147483648`, expected i32"},
      {R"({"x":0,"y":0,"width":-1,"height":1})", prefix + "invalid value: integer `-1`, expected u32"},
      {R"({"x":0,"y":0,"width":4294967296,"height":1})",
       prefix + "invalid value: integer `4294967296`, expected u32"},
      {R"({"x":1.0,"y":0,"width":1,"height":1})", prefix + "invalid type: floating point `1.0`, expected i32"},
      {R"({"x":0,"y":0,"width":1e2,"height":1})", prefix + "invalid type: floating point `100.0`, expected u32"},
      {R"({"x":"0","y":0,"width":1,"height":1})", prefix + "invalid type: string \"0\", expected i32"},
      {"null", prefix + "invalid type: null, expected struct Region"},
  };
  for (const auto& c : cases) EXPECT_EQ(arg_read<Region>("capture_region", "region", c.in), c.out) << c.in;
}

TEST(CaptureRecordsTest, RecordingAndScrollArguments) {
  const std::string rec = "invalid args `config` for command `start_gif_recording`: ";
  const std::string scroll = "invalid args `config` for command `auto_scroll_capture`: ";
  const std::string region = R"("region":{"x":0,"y":0,"width":640,"height":480})";
  const std::vector<Case> recording = {
      // fps and quality are clamped by the recorder, not refused here
      {"{" + region + R"(,"fps":0,"quality":100,"show_cursor":true})",
       "ok: {" + region + R"(,"fps":0,"quality":100,"show_cursor":true})"},
      {R"([[0,0,640,480],10,10,false])", "ok: {" + region + R"(,"fps":10,"quality":10,"show_cursor":false})"},
      // show_cursor has no effect, yet it is required and checked
      {"{" + region + R"(,"fps":10,"quality":10})", rec + "missing field `show_cursor`"},
      {"{" + region + R"(,"fps":10,"quality":10,"show_cursor":1})",
       rec + "invalid type: integer `1`, expected a boolean"},
      {"{" + region + R"(,"fps":"10","quality":10,"show_cursor":true})",
       rec + "invalid type: string \"10\", expected u32"},
      {R"({"region":{"x":0,"y":0,"width":640},"fps":10,"quality":10,"show_cursor":true})",
       rec + "missing field `height`"},
  };
  for (const auto& c : recording) {
    EXPECT_EQ(arg_read<RecordingConfig>("start_gif_recording", "config", c.in), c.out) << c.in;
  }
  const std::vector<Case> scrolling = {
      {"{" + region + R"(,"scroll_amount":-3,"scroll_delay":0,"max_scrolls":1000})",
       "ok: {" + region + R"(,"scroll_amount":-3,"scroll_delay":0,"max_scrolls":1000})"},
      {"{" + region + R"(,"scroll_amount":3,"scroll_delay":-1,"max_scrolls":10})",
       scroll + "invalid value: integer `-1`, expected u32"},
      {"{" + region + R"(,"scroll_delay":300,"max_scrolls":10})", scroll + "missing field `scroll_amount`"},
  };
  for (const auto& c : scrolling) {
    EXPECT_EQ(arg_read<ScrollCaptureConfig>("auto_scroll_capture", "config", c.in), c.out) << c.in;
  }
}

TEST(CaptureRecordsTest, BackgroundTextIsByteExact) {
  // The thumbnail file is named after this text's hash: every member is
  // written, in declared order, absent ones as null.
  const std::string empty =
      R"({"presetId":null,"presetType":null,"presetValue":null,"customColor":null,"customGradient":null,)"
      R"("customImageUrl":null})";
  const std::string full =
      R"({"presetId":"custom","presetType":"gradient",)"
      R"~("presetValue":"linear-gradient(135deg, #667eea 0%, #764ba2 100%)",)~"
      R"("customColor":"#667eea",)"
      R"("customGradient":{"enabled":true,"color1":"#2193b0","color2":"#6dd5ed","angle":135.0},)"
      R"("customImageUrl":"https://example.com/a b/é\"\\\n\u0001.png"})";
  const std::vector<Case> cases = {
      {"{}", empty},
      {R"({"presetId":null,"customGradient":null,"unknown":{"a":[1,2]}})", empty},
      {"[null,null,null,null,null,null]", empty},
      // member order and unknown members do not change the text
      {R"({"customImageUrl":"https://example.com/a b/\u00e9\"\\\n\u0001.png","zz":1,)"
       R"("customGradient":{"angle":135,"color2":"#6dd5ed","color1":"#2193b0","enabled":true},)"
       R"~("customColor":"#667eea","presetValue":"linear-gradient(135deg, #667eea 0%, #764ba2 100%)",)~"
       R"("presetType":"gradient","presetId":"custom"})",
       full},
      {full, full},
  };
  const std::string prefix = "invalid args `config` for command `get_background_thumbnail_path`: ";
  for (const auto& c : cases) {
    EXPECT_EQ(arg_read<BackgroundConfig>("get_background_thumbnail_path", "config", c.in), "ok: " + c.out) << c.in;
  }
  // The non-ASCII letter and the slash stay as they are; the quotation mark,
  // the backslash and the control characters are escaped.
  EXPECT_NE(full.find("a b/\xc3\xa9\\\"\\\\\\n\\u0001.png"), std::string::npos);
  BackgroundConfig angled;
  angled.custom_gradient = CustomGradient{false, "#000000", "#ffffff", 22.5};
  EXPECT_EQ(write_json(angled),
            R"({"presetId":null,"presetType":null,"presetValue":null,"customColor":null,)"
            R"("customGradient":{"enabled":false,"color1":"#000000","color2":"#ffffff","angle":22.5},)"
            R"("customImageUrl":null})");

  const std::vector<Case> refused = {
      {"[null,null,null,null,null]", "invalid length 5, expected struct BackgroundConfig with 6 elements"},
      {R"({"customGradient":{"enabled":true,"color1":"#000000","color2":"#ffffff"}})", "missing field `angle`"},
      {R"({"customGradient":{"enabled":1,"color1":"#000000","color2":"#ffffff","angle":0}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"customGradient":{}})", "missing field `enabled`"},
      {R"({"presetId":5})", "invalid type: integer `5`, expected a string"},
      {R"("custom")", "invalid type: string \"custom\", expected struct BackgroundConfig"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(arg_read<BackgroundConfig>("get_background_thumbnail_path", "config", c.in), prefix + c.out) << c.in;
  }
}

TEST(CaptureRecordsTest, ResultTexts) {
  EXPECT_EQ(write_json(MonitorInfo{1, R"(\\.\DISPLAY1)", -1920, 0, 1920, 1080, 1.5, false}),
            R"({"id":1,"name":"\\\\.\\DISPLAY1","x":-1920,"y":0,"width":1920,"height":1080,)"
            R"("scale_factor":1.5,"is_primary":false})");
  EXPECT_EQ(write_json(MonitorInfo{2, "B", 0, -1080, 3840, 2160, 1, true}),
            R"({"id":2,"name":"B","x":0,"y":-1080,"width":3840,"height":2160,"scale_factor":1.0,"is_primary":true})");
  EXPECT_EQ(write_json(std::vector<WindowInfo>{{7, "Doc \"1\"", "word.exe", -5, 10, 800, 600, false}}),
            R"([{"id":7,"title":"Doc \"1\"","app_name":"word.exe","x":-5,"y":10,"width":800,"height":600,)"
            R"("is_minimized":false}])");
  EXPECT_EQ(write_json(CaptureResult{1920, 1080, R"(C:\Users\me\cap_1.png)"}),
            R"({"width":1920,"height":1080,"path":"C:\\Users\\me\\cap_1.png"})");
  EXPECT_EQ(write_json(RecordingResult{"/tmp/r.gif", 640, 480, 25, 2.5f, std::numeric_limits<std::uint64_t>::max()}),
            R"({"path":"/tmp/r.gif","width":640,"height":480,"frame_count":25,"duration":2.5,)"
            R"("file_size":18446744073709551615})");
  // A float keeps its own shortest digits: 0.1f is not 0.10000000149011612.
  EXPECT_EQ(write_json(RecordingStatus{true, false, 30, 3.0f}),
            R"({"is_recording":true,"is_paused":false,"frame_count":30,"duration":3.0})");
  EXPECT_EQ(write_json(RecordingStatus{true, true, 1, 0.1f}),
            R"({"is_recording":true,"is_paused":true,"frame_count":1,"duration":0.1})");
  EXPECT_EQ(write_json(RecordingStatus{false, false, 0, std::numeric_limits<float>::quiet_NaN()}),
            R"({"is_recording":false,"is_paused":false,"frame_count":0,"duration":null})");
}

TEST(CaptureRecordsTest, LogForms) {
  const Region r{0, -10, 640, 480};
  EXPECT_EQ(r.debug_string(), "Region { x: 0, y: -10, width: 640, height: 480 }");
  EXPECT_EQ((RecordingConfig{r, 10, 20, true}).debug_string(),
            "RecordingConfig { region: Region { x: 0, y: -10, width: 640, height: 480 }, fps: 10, quality: 20, "
            "show_cursor: true }");
  EXPECT_EQ((MonitorInfo{1, "Dell \"U2720\"", -1920, 0, 1920, 1080, 1.0, true}).debug_string(),
            "MonitorInfo { id: 1, name: \"Dell \\\"U2720\\\"\", x: -1920, y: 0, width: 1920, height: 1080, "
            "scale_factor: 1.0, is_primary: true }");
}

}  // namespace
}  // namespace mq::records
