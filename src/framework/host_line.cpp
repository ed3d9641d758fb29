/*
 * Turns one line of text into a HostLine in stages: parse, check for an object, take the id, then
 * the command and its arguments. The id is taken before the command is checked, so a refusal can
 * still be matched to its call.
 */
#include "framework/host_line.h"

namespace murmel {

HostLine read_host_line(std::string_view line) {
  auto input = read_json(line);
  if (!input) return {readable_member(line, "id"), fail("input line is not valid JSON: " + input.error())};
  if (!input->is_object()) return {nullptr, fail("input line is not a JSON object")};
  HostLine out{input->contains("id") ? (*input)["id"] : Json(nullptr), HostRequest{}};
  auto cmd = input->find("cmd");
  if (cmd == input->end() || !cmd->is_string()) {
    out.request = fail("missing \"cmd\"");
    return out;
  }
  out.request->command = cmd->get<std::string>();
  if (auto args = input->find("args"); args != input->end()) out.request->args = std::move(*args);
  // Read after "args", so an array here replaces them when a line carries both; a value that is
  // not an array is ignored.
  if (auto raw = input->find("raw_args"); raw != input->end() && raw->is_array()) {
    RawBytes bytes;
    for (const auto& b : *raw) bytes.push_back(b.is_number_unsigned() ? static_cast<std::uint8_t>(b.get<unsigned>()) : 0);
    out.request->args = std::move(bytes);
  }
  return out;
}

}  // namespace murmel
