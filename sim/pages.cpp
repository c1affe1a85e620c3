#include "sim/context.hpp"
namespace vorena::sim {
void registerPages(httplib::Server&, Context&) {}
}
