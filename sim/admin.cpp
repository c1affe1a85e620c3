#include "sim/context.hpp"
namespace vorena::sim {
void registerAdmin(httplib::Server&, Context&) {}
}
