#include "sim/context.hpp"
namespace vorena::sim {
void registerOauth(httplib::Server&, Context&) {}
}
