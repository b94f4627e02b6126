#pragma once
// The test program's own process: its path, and the environment that the programs it starts inherit.
#include <string>

namespace apoio {

// The running program's full path.
std::string EstePrograma();

// Sets `nome` for this process and the ones it starts; an empty value removes it.
void DefineVariavel(const char* nome, const std::string& valor);

} // namespace apoio
