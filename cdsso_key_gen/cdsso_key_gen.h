// The tzqel-cdsso-key-gen command: writes a fresh triple-DES key, base64 encoded, to the file
// named by its one argument.
#ifndef TZ_CDSSO_KEY_GEN_H
#define TZ_CDSSO_KEY_GEN_H

// Message recorded when the key could not be generated or the key file not written; its one
// insert is the file name.
constexpr unsigned int CDSSO_KEY_FILE_FAILED = 0x35F022E4;

// Runs the command on the argument count and vector as start-up hands them over: loads the
// message catalog, checks for exactly one argument other than "-?", generates the key and
// writes the key file. Returns the exit status: 0 when the key file was written, 1 otherwise.
int cdsso_key_gen(int argc, char** argv);

#endif
