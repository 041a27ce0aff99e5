// Windows: the bounds of the game's saved variables (console/saved.h),
// which its linker does not name. The variables go to the section's part
// "m"; these marks to the parts that sort first and last, "a" and "z".
// Defined here, out of the sight of the code that copies between them, so
// that no compiler takes them for the empty arrays they are.
extern "C" {
__attribute__((section("tarvsave$a"), used)) unsigned char __start_tarv_saved[0];
__attribute__((section("tarvsave$z"), used)) unsigned char __stop_tarv_saved[0];
}
