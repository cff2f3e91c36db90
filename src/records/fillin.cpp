/*
 * Binds the members of the two fill-in records to their JSON names, in one table per record that
 * reading and writing share. A request's table names its variables as one member, and each
 * variable is described by its own table.
 */
#include "records/fillin.hpp"

namespace mq::records {

const RecordDef& FillInVariable::json_def() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The member is default_value because `default`, its JSON name, is a C++ keyword.
  static const RecordDef def = RecordDef::of<FillInVariable>("FillInVariable", {
      required<&FillInVariable::var_type>("varType"),
      required<&FillInVariable::raw>("raw"),
      required<&FillInVariable::start>("start"),
      required<&FillInVariable::end>("end"),
      required<&FillInVariable::row>("row"),
      required<&FillInVariable::col_start>("colStart"),
      required<&FillInVariable::col_end>("colEnd"),
      required<&FillInVariable::name>("name"),
      optional<&FillInVariable::default_value>("default"),
      optional<&FillInVariable::width>("width"),
      optional<&FillInVariable::rows>("rows"),
      optional<&FillInVariable::is_check>("isCheck"),
      optional<&FillInVariable::options>("options"),
      optional<&FillInVariable::info>("info"),
      optional<&FillInVariable::format>("format"),
      optional<&FillInVariable::lang>("lang"),
      optional<&FillInVariable::calc>("calc"),
      optional<&FillInVariable::key>("key"),
      optional<&FillInVariable::modifiers>("modifiers"),
      optional<&FillInVariable::value>("value"),
  });
  return def;
}

const RecordDef& FillInRequest::json_def() {
  // All four members are required here; only the variables have optional ones.
  static const RecordDef def = RecordDef::of<FillInRequest>("FillInRequest", {
      required<&FillInRequest::request_id>("requestId"),
      required<&FillInRequest::content>("content"),
      required<&FillInRequest::env>("env"),
      required<&FillInRequest::variables>("variables"),
  });
  return def;
}

}  // namespace mq::records
