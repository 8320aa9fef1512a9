// A C++ program that does nothing: the reference for start-up time and
// resident size.
int main() { return 0; }
