#include "sim/context.hpp"
namespace vorena::sim {
void seedDemo(Store&, const Options&) {}
void generateCompany(Store&, const std::string&) {}
}
