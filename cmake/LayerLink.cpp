// The program the layer link check builds around one layer's library: it calls
// nothing, so it links only if everything in the library is found in it or below it.
int main() { return 0; }
