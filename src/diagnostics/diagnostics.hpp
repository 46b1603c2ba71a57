#pragma once
// The self-test report: the secret store and the chunked file access work
// here, the compiled-in identifier, and what local agent host is found.
#include "common/json.hpp"

namespace zun {

// {identifier, keyring, localHermes, self_test, stream}; throws zun::Error
// with the text of the first step that fails.
Json diagnostics();

}  // namespace zun
