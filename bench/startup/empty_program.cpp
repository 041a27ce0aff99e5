// The yardstick of a headless start: a C++ program that does nothing.
int main() { return 0; }
