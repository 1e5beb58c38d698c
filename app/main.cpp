// TEMPORARY placeholder: replaced by the real implementation.
int main() { return 0; }
