// The server writes its SQL once, in the dialect both engines share (`?` and
// `?N` parameters, ON CONFLICT, RETURNING); these turn it into PostgreSQL's.
#pragma once

#include <string>
#include <string_view>

namespace reveri {

// `?` parameters become `$1`, `$2`… in order and `?N` becomes `$N`; quoted
// text and identifiers are left alone.
std::string postgres_parameters(std::string_view sql);

// A schema written for SQLite, in PostgreSQL's types: integer keys become
// identity columns, integers 64-bit, blobs bytea.
std::string postgres_schema(std::string_view sqlite_ddl);

// Where the records live: a PostgreSQL connection URL, or else an SQLite file.
bool is_postgres_url(std::string_view database);

}  // namespace reveri
