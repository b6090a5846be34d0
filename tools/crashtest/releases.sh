# Versions 0 to 3 of the sample install for crashtest.sh, sourced by it with
# $bin set. halcyon-sample-tree gives the hundreds of small files, the folders
# that come and go and one large archive; the large files added here make
# most of the update's time go into writing files, so that kills land inside
# writes, with data that compresses ("Z" blocks) and data that does not ("N").

# noise_file PATH SEED BYTES: bytes that do not compress, fixed by SEED.
noise_file() {
  mkdir -p "$(dirname "$1")"
  head -c "$3" /dev/zero | openssl enc -aes-128-ctr -K "$(printf '%032x' "$2")" -iv 00000000000000000000000000000000 >"$1"
}

# text_file PATH SEED BYTES: lines of words that compress well, fixed by SEED.
text_file() {
  mkdir -p "$(dirname "$1")"
  awk -v seed="$2" -v bytes="$3" 'BEGIN {
    split("crown verdant quest guild sword shield dragon", words, " ")
    srand(seed)
    while (written < bytes) {
      line = "line " n++ ":"
      for (i = 0; i < 8; i++) line = line " " words[1 + int(rand() * 7)]
      line = line "\n"
      if (written + length(line) > bytes) line = substr(line, 1, bytes - written)
      printf "%s", line
      written += length(line)
    }
  }' >"$1"
}

# make_releases FOLDER BYTES: FOLDER/v0 .. FOLDER/v3.
make_releases() {
  local folder=$1 bytes=$2 v tree
  mkdir -p "$folder"
  for v in 0 1 2 3; do
    tree=$folder/v$v
    "$bin/halcyon-sample-tree" "$tree" "$v" "$bytes"
    # Changed in versions 1 and 3.
    noise_file "$tree/data/big/music.ogg" $((100 + (v >= 3 ? 3 : v >= 1 ? 1 : 0))) "$bytes"
    # Changed in every version.
    text_file "$tree/data/big/script.txt" $((200 + v)) "$bytes"
    # One added and one removed in version 2.
    if [ "$v" -ge 2 ]; then noise_file "$tree/data/big/addon.pak" 300 "$bytes"; fi
    if [ "$v" -le 1 ]; then noise_file "$tree/data/big/legacy.pak" 400 "$bytes"; fi
    # A folder of its own that comes with version 1 and goes with version 3.
    if [ "$v" -ge 1 ] && [ "$v" -le 2 ]; then
      noise_file "$tree/movies/intro/intro.bik" $((500 + v)) "$bytes"
      text_file "$tree/movies/intro/subtitles.txt" $((600 + v)) $((bytes / 4))
    fi
  done
}

# make_neighbours WORK: files beside the install, some with names that begin
# like its own, that an update must leave alone.
make_neighbours() {
  local work=$1
  mkdir -p "$work/install-backup/data" "$work/installer" "$work/documents/VERDANT CROWN"
  cp -a "$work/releases/v0/text" "$work/install-backup/"
  noise_file "$work/install-backup/data/world.pak" 700 65536
  text_file "$work/installer/readme.txt" 701 4096
  text_file "$work/documents/VERDANT CROWN/notes.txt" 702 1024
  text_file "$work/install.txt" 703 100
}
