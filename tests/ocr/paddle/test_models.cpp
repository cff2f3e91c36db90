/*
 * Supplies the tests with model files and scores recognised text against a reference. Real models
 * are read from the test set and written under the names that the engine looks for. A tiny model
 * and the dictionary entry are encoded by hand as Protocol Buffers messages, built from the
 * innermost outwards because a length stands before its content. The score is an edit distance
 * over code points, so a Chinese character counts as one and not as three bytes.
 */
#include "ocr/paddle/test_models.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "ocr/models.hpp"

namespace mq::ocr::paddle::testing {
namespace {

// Writes seven bits at a time, lowest first, with the top bit set while more follow: 300 becomes
// 0xAC 0x02.
void varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

// The tag is the field number times 8 plus the wire type, here 2: field 14 gives 0x72. It is
// written as one byte, which suits field numbers up to 15.
void length_delimited(std::string& out, unsigned char tag, const std::string& bytes) {
  out += static_cast<char>(tag);
  varint(out, bytes.size());
  out += bytes;
}

void varint_field(std::string& out, unsigned char tag, std::uint64_t v) {
  out += static_cast<char>(tag);
  varint(out, v);
}

// ValueInfoProto of a float tensor of shape [1] named `name`.
std::string float_value(const std::string& name) {
  std::string dim, shape, tensor, type, info;
  varint_field(dim, 0x08, 1);                  // Dimension.dim_value
  length_delimited(shape, 0x0a, dim);          // TensorShapeProto.dim
  varint_field(tensor, 0x08, 1);               // elem_type FLOAT
  length_delimited(tensor, 0x12, shape);       // shape
  length_delimited(type, 0x0a, tensor);        // TypeProto.tensor_type
  length_delimited(info, 0x0a, name);          // ValueInfoProto.name
  length_delimited(info, 0x12, type);          // ValueInfoProto.type
  return info;
}

std::u32string code_points(const std::string& utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length, and the mask keeps its payload bits: 0xC3 0xA9 has length 2,
    // so 0xC3 & 0x1f is 3, and (3 << 6) | 0x29 is U+00E9.
    const int len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    char32_t cp = len == 1 ? c : c & (0x7f >> len);
    // The second condition stops at the end of the text when the last character is cut short.
    for (int k = 1; k < len && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3f);
    i += len;
    // Dropping white space keeps spacing and line breaks out of the error rate.
    if (cp != U' ' && cp != U'\n' && cp != U'\t' && cp != U'\r') out += cp;
  }
  return out;
}

}  // namespace

std::filesystem::path test_models_source() { return MQ_OCR_TEST_MODELS; }

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Returns a valid model of at least size bytes that passes x on to y. A different fill gives
// different bytes of the same size.
std::string tiny_model(std::size_t size, char fill) {
  std::string node, graph, opset, model;
  length_delimited(node, 0x0a, "x");           // NodeProto.input
  length_delimited(node, 0x12, "y");           // NodeProto.output
  length_delimited(node, 0x22, "Identity");    // NodeProto.op_type
  length_delimited(graph, 0x0a, node);         // GraphProto.node
  length_delimited(graph, 0x12, "g");          // GraphProto.name
  length_delimited(graph, 0x5a, float_value("x"));  // GraphProto.input
  length_delimited(graph, 0x62, float_value("y"));  // GraphProto.output
  varint_field(opset, 0x10, 13);               // OperatorSetIdProto.version
  varint_field(model, 0x08, 8);                // ModelProto.ir_version
  length_delimited(model, 0x3a, graph);        // ModelProto.graph
  length_delimited(model, 0x42, opset);        // ModelProto.opset_import
  // The 4 allows for a tag and up to three length bytes, so the search starts at or just below the
  // need. The model has 63 bytes here: for size 1000 the first try, 933, gives 999 because the
  // length takes two bytes, and 934 gives 1000.
  for (std::size_t pad = size > model.size() + 4 ? size - model.size() - 4 : 0;; ++pad) {
    std::string padded = model;
    length_delimited(padded, 0x32, std::string(pad, fill));  // ModelProto.doc_string
    if (padded.size() >= size) return padded;
  }
}

std::string det_model_bytes() { return read_bytes(test_models_source() / "ch_PP-OCRv4_det_infer.onnx"); }
std::string cls_model_bytes() { return read_bytes(test_models_source() / "ch_ppocr_mobile_v2.0_cls_infer.onnx"); }

std::string rec_model_bytes() {
  // Built on the first call and kept, since the files need reading just once; callers get a copy.
  static const std::string bytes = [] {
    std::string model = read_bytes(test_models_source() / "ch_PP-OCRv4_rec_infer.onnx");
    const std::string keys = read_bytes(test_models_source() / "ppocr_keys_v1.txt");
    std::string entry;
    length_delimited(entry, 0x0a, "character");
    length_delimited(entry, 0x12, keys);
    // Protocol Buffers fields may come in any order, so the entry can go at the end without
    // touching the bytes before it.
    length_delimited(model, 0x72, entry);  // ModelProto.metadata_props (field 14)
    return model;
  }();
  return bytes;
}

// Both versions get the same test networks, under the file names of the version asked for. Files
// not chosen are left as they are.
void lay_out_models(const std::filesystem::path& models_dir, records::PaddleModelVersion version, Layout layout) {
  const auto files = models::model_files(version);
  if (layout.det) write_bytes(models::model_path(files[0], models_dir), det_model_bytes());
  if (layout.cls) write_bytes(models::model_path(files[1], models_dir), cls_model_bytes());
  if (layout.rec) write_bytes(models::model_path(files[2], models_dir), rec_model_bytes());
}

double character_error_rate(const std::string& got, const std::string& want) {
  const std::u32string a = code_points(got), b = code_points(want);
  std::vector<std::size_t> row(b.size() + 1);
  // Turning nothing into the first j characters takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // One row serves for the whole table: diagonal holds the value up and to the left, which would
    // otherwise be overwritten. "cat" against "cart" ends at 1.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  // Dividing by the reference length lets the rate exceed 1 for overlong text. An empty reference
  // gives 0 for empty text and 1 otherwise, avoiding a division by zero.
  return b.empty() ? (a.empty() ? 0.0 : 1.0) : static_cast<double>(row[b.size()]) / static_cast<double>(b.size());
}

}  // namespace mq::ocr::paddle::testing
