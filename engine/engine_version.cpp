// Identity of the engine build; also keeps the engine library non-empty while folders fill in.
namespace korvath {
const char* engineVersion() { return "0.2.8"; }
}  // namespace korvath
