// The recogniser's token table ("tokens.txt"), checked before the toolkit
// reads it: the toolkit ends the process on a line it cannot parse, and a
// table that lacks ids of the model makes every later transcription fail.
//
// A line is "SYMBOL ID" (ID a decimal number), or a lone ID standing for the
// space token; surrounding white space and a carriage return are allowed,
// blank lines are skipped.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "lib/result.h"

namespace murmel {

// The ids the table names (in line order), or why it is no token table.
Result<std::vector<std::uint32_t>> parse_token_table(std::string_view text);

// Reads the table at `path` and checks that it names every id below
// `vocab_size`, the model's count of tokens.
Status check_token_table(const std::filesystem::path& path, std::uint64_t vocab_size);

}  // namespace murmel
