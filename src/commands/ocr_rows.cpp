// The text-recognition rows. Recognition and the model download run on the
// runtime: an engine may take seconds, the Tesseract program blocks its
// worker until it ends, and a download may take minutes.
#include "commands/ocr.hpp"
#include "commands/table.hpp"

namespace mq::commands {

void register_ocr_commands(lib::CommandTable& table, OcrServices& ocr) {
  using lib::CommandContext;
  using lib::Handler;
  using lib::Mode;
  using lib::StateParam;
  using namespace lib::args;
  using records::CommandArgs;
  const lib::ArgSpec languages = optional(text_list("languages"));

  table.add({"extract_text_from_image", Mode::Async, {StateParam::Db}, {text("base64"), languages},
             Handler([&ocr](const CommandContext& context, const CommandArgs& args) {
               return extract_text_from_image(context.db(), ocr.engines, args);
             })});
  table.add({"extract_text_from_file", Mode::Async, {StateParam::Db}, {text("path"), languages},
             Handler([&ocr](const CommandContext& context, const CommandArgs& args) {
               return extract_text_from_file(context.db(), ocr.engines, args);
             })});
  table.add({"download_ocr_models", Mode::Async, {StateParam::Db}, {},
             Handler([&ocr](const CommandContext& context, const CommandArgs& args) {
               return download_ocr_models(context.db(), ocr.download, args);
             })});
  table.add({"get_ocr_models_dir", Mode::Sync, {}, {}, Handler([](const CommandContext&, const CommandArgs& args) {
               return get_ocr_models_dir(args);
             })});
  table.add({"open_ocr_models_dir", Mode::Sync, {}, {},
             Handler([&ocr](const CommandContext&, const CommandArgs& args) {
               return open_ocr_models_dir(ocr.file_manager, args);
             })});
}

}  // namespace mq::commands
