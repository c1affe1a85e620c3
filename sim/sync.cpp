#include "sim/context.hpp"
namespace vorena::sim {
void registerSync(httplib::Server&, Context&) {}
}
