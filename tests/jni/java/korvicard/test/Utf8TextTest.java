package korvicard.test;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;

import korvicard.KorviCardDriver;
import korvicard.KorviCardParam;

/**
 * Java strings to the driver as UTF-8 (RFC 3629) and text back from it: WriteText and ReadText
 * over the data blocks of sector 1 (blocks 4 to 6) of the Mifare card of JavaReader, with the
 * bytes the card holds, and SaveLog with a file name beyond ASCII. Run with a UTF-8 locale,
 * so that Java names files in UTF-8.
 */
public final class Utf8TextTest {
    private static final KorviCardDriver driver = new KorviCardDriver();
    private static final int SECTOR = 1;
    private static final int FIRST_BLOCK = 4;
    private static final int SECTOR_BYTES = 48;

    private static JavaReader reader;
    private static long handle;

    /** A string written with WriteText: its bytes on the card (null: refused) and read back. */
    private static final class Written {
        final String name, text, cardHex, readBack;

        Written(String name, String text, String cardHex, String readBack) {
            this.name = name;
            this.text = text;
            this.cardHex = cardHex;
            this.readBack = readBack;
        }
    }

    private static final Written[] WRITTEN = {
        new Written("ASCII", "KorviCard 1.0", "4B6F7276694361726420312E30", "KorviCard 1.0"),
        new Written("CJK", "\u8BFB\u5361\u5668", "E8AFBBE58DA1E599A8", "\u8BFB\u5361\u5668"),
        new Written("U+20BB7 then U+7530", "\uD842\uDFB7\u7530", "F0A0AEB7E794B0",
                    "\uD842\uDFB7\u7530"),
        new Written("an emoji", "\uD83D\uDE00!", "F09F988021", "\uD83D\uDE00!"),
        new Written("a lone high surrogate", "a\uD800b", "61EFBFBD62", "a\uFFFDb"),
        new Written("a low surrogate ahead of a high one", "\uDC00\uD800", "EFBFBDEFBFBD",
                    "\uFFFD\uFFFD"),
        new Written("a NUL inside", "ab\u0000cd", null, null),
        new Written("a NUL at the end", "ab\u0000", null, null),
    };

    /** Bytes on the card and the text ReadText gives for them. */
    private static final String[][] READ = {
        {"UTF-8 of U+20BB7 and U+7530", "F0A0AEB7E794B0", "\uD842\uDFB7\u7530"},
        {"GBK bytes, one character each", "B6C1BFA8", "\u00B6\u00C1\u00BF\u00A8"},
        {"a surrogate pair in three bytes each, one character each", "EDA0BDEDB880",
         "\u00ED\u00A0\u00BD\u00ED\u00B8\u0080"},
        {"a cut four-byte form, one character each", "F0A0AE", "\u00F0\u00A0\u00AE"},
    };

    private static void open() {
        reader = new JavaReader(JavaReader.replyMaskFromBuild());
        KorviCardDriver.setTransport(reader);
        handle = driver.OpenDevice("ignored", 0, 0, 0, 500, true);
        Check.that(driver.GetCardNo(handle, 0x52, new KorviCardParam()), "the Mifare 1K card");
    }

    private static void close() {
        driver.CloseDevice(handle);
        KorviCardDriver.setTransport(null);
    }

    private static byte[] sectorBytes() {
        byte[] bytes = new byte[SECTOR_BYTES];
        for (int b = 0; b < 3; b++) {
            System.arraycopy(reader.blocks[FIRST_BLOCK + b], 0, bytes, 16 * b, 16);
        }
        return bytes;
    }

    private static void fillSector(byte[] bytes) {
        for (int b = 0; b < 3; b++) {
            reader.blocks[FIRST_BLOCK + b] = Arrays.copyOfRange(bytes, 16 * b, 16 * b + 16);
        }
    }

    private static long writes() {
        return reader.requests.stream().filter(r -> r.command == JavaReader.CMD_WRITE).count();
    }

    public static void main(String[] args) throws Exception {
        for (Written w : WRITTEN) {
            Check.run("WriteText and ReadText: " + w.name, () -> {
                open();
                byte[] before = Hex.filled(SECTOR_BYTES, 0xEE);
                fillSector(before);
                boolean written = driver.WriteText(handle, SECTOR, w.text);
                if (w.cardHex == null) {
                    Check.that(!written, "the string is refused");
                    Check.equal(0L, writes(), "block writes");
                    Check.bytes(before, sectorBytes(), "the sector as it was");
                } else {
                    Check.that(written, "WriteText");
                    byte[] expected = Hex.parse(w.cardHex + "00");
                    Check.bytes(expected, Arrays.copyOf(sectorBytes(), expected.length),
                                "the bytes on the card, then a zero");
                    Check.equal(w.readBack, driver.ReadText(handle, SECTOR), "ReadText");
                }
                close();
            });
        }

        for (String[] r : READ) {
            Check.run("ReadText of " + r[0], () -> {
                open();
                fillSector(Arrays.copyOf(Hex.parse(r[1]), SECTOR_BYTES));
                Check.equal(r[2], driver.ReadText(handle, SECTOR), "ReadText");
                close();
            });
        }

        Check.run("SaveLog to a file named with an emoji and CJK", () -> {
            Check.equal("UTF-8", System.getProperty("sun.jnu.encoding"), "file names in UTF-8");
            Path folder = Files.createTempDirectory("korvicard-log");
            try {
                Path file = folder.resolve("log-\uD83D\uDE00-\u65E5\u5FD7.txt");
                Check.equal(0, driver.SaveLog(file.toString(), "\u8BFB\u5361 \uD842\uDFB7"),
                            "SaveLog");
                Check.that(Files.exists(file), "the file Java names exists");
                if (Files.exists(file)) {
                    String line = new String(Files.readAllBytes(file), StandardCharsets.UTF_8);
                    Check.that(line.endsWith(" \u8BFB\u5361 \uD842\uDFB7\r\n"),
                               "the line in UTF-8: " + line);
                }
                Path cut = folder.resolve("log");
                Check.equal(-1, driver.SaveLog(cut + "\u0000.txt", "line"),
                            "a file name with a NUL is refused");
                Check.that(!Files.exists(cut), "no file under the name before the NUL");
                try (Stream<Path> made = Files.list(folder)) {
                    Check.equal(List.of(file), made.collect(Collectors.toList()),
                                "the files made");
                }
            } finally {
                try (Stream<Path> made = Files.list(folder)) {
                    made.forEach(path -> path.toFile().delete());
                }
                Files.delete(folder);
            }
        });

        Check.finish();
    }
}
