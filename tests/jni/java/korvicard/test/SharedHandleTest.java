package korvicard.test;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.Function;

import korvicard.KorviCardAppConfig;
import korvicard.KorviCardDriver;
import korvicard.KorviCardParam;

/**
 * One handle used by several Java threads at once, a transport that calls back into its own
 * handle and a handle closed while another thread is inside a call, over the reader written in
 * Java (JavaReader) behind the callback route.
 */
public final class SharedHandleTest {
    private static final KorviCardDriver driver = new KorviCardDriver();
    private static final int THREADS = 8;
    private static final int ROUNDS = 400;

    private static JavaReader reader;
    private static long handle;

    /** Runs before every piece, on the thread that carries it. */
    interface Hook {
        void run(long handle, boolean read) throws InterruptedException;
    }

    private static void open(Hook hook) {
        reader = new JavaReader(JavaReader.replyMaskFromBuild());
        KorviCardDriver.setTransport((h, read, piece) -> {
            try {
                hook.run(h, read);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return false;
            }
            return reader.process(h, read, piece);
        });
        handle = driver.OpenDevice("ignored", 0, 0, 0, 500, true);
    }

    private static void close() {
        driver.CloseDevice(handle);
        KorviCardDriver.setTransport(null);
    }

    /**
     * Null when a call that reported ok got exactly count answers on its thread and the bytes
     * it returned are the ones the reader answered (picked out by answered), else what differs.
     */
    private static String check(String call, boolean ok, List<byte[]> answers, int count,
                                byte[] got, Function<List<byte[]>, byte[]> answered) {
        if (!ok) return call + " failed";
        if (answers.size() != count) return call + ": " + answers.size() + " answers";
        byte[] expected = answered.apply(answers);
        return Arrays.equals(expected, got) ? null
                : call + " got " + Hex.of(got) + ", the reader answered " + Hex.of(expected);
    }

    /** The configuration's switch and DNS bytes (offsets 0 and 116 of its 120 bytes). */
    private static byte[] switchesAndDns(byte[] switches, byte[] dns) {
        byte[] both = Arrays.copyOf(switches, 8);
        System.arraycopy(dns, 0, both, 4, 4);
        return both;
    }

    /** One call of a worker thread, checked against what the reader answered it. */
    private static String call(int thread, int round) {
        List<byte[]> answers = reader.answeredOnThisThread();
        answers.clear();
        KorviCardParam p = new KorviCardParam();
        KorviCardAppConfig c = new KorviCardAppConfig();
        boolean ok;
        switch (round % 4) {
            case 0:
                ok = driver.Read(handle, 1 + thread, p);
                return check("Read", ok, answers, 1, Arrays.copyOf(p.arrBuffer, 16),
                             a -> a.get(0));
            case 1:
                ok = driver.GetCardNo(handle, 0x52, p);
                return check("GetCardNo", ok, answers, 3, Arrays.copyOf(p.arrCardNo, 4),
                             a -> a.get(1));
            case 2:
                c.arrIapSwitch = new byte[] {(byte) thread, (byte) (round >> 8), (byte) round, 1};
                c.arrDnsAddress = c.arrIapSwitch.clone();
                ok = driver.SetAppConfig(handle, c);
                return check("SetAppConfig", ok, answers, 1, new byte[0], a -> a.get(0));
            default:
                ok = driver.GetAppConfig(handle, c);
                return check("GetAppConfig", ok, answers, 1,
                             switchesAndDns(c.arrIapSwitch, c.arrDnsAddress),
                             a -> switchesAndDns(a.get(0), Arrays.copyOfRange(a.get(0), 116, 120)));
        }
    }

    public static void main(String[] args) throws Exception {
        Check.run("threads sharing a handle each get what the reader answered their calls", () -> {
            open((h, read) -> {});
            reader.stampAnswers = true;
            List<String> problems = Collections.synchronizedList(new ArrayList<>());
            List<Thread> workers = new ArrayList<>();
            CountDownLatch start = new CountDownLatch(1);
            for (int t = 0; t < THREADS; t++) {
                final int thread = t;
                Thread worker = new Thread(() -> {
                    try {
                        start.await();
                    } catch (InterruptedException e) {
                        return;
                    }
                    for (int round = 0; round < ROUNDS; round++) {
                        String problem = call(thread, round);
                        if (problem != null) problems.add("thread " + thread + ": " + problem);
                    }
                });
                workers.add(worker);
                worker.start();
            }
            start.countDown();
            for (Thread worker : workers) worker.join();
            Check.equal(0, problems.size(), "calls that failed or got another call's answer");
            problems.stream().limit(5).forEach(System.out::println);
            // GetCardNo three frames, the others one each: 100 of each per thread.
            Check.equal(THREADS * (ROUNDS / 4) * 6, reader.requests.size(), "requests");
            close();
        });

        Check.run("a call from inside the transport into its own handle fails at once", () -> {
            AtomicBoolean entered = new AtomicBoolean();
            List<Boolean> nested = new ArrayList<>();
            List<Integer> nestedCode = new ArrayList<>();
            open((h, read) -> {
                if (read || entered.getAndSet(true)) return;
                nested.add(driver.Beep(h, 99));
                nestedCode.add(driver.GetErrorCode(h));
            });
            Check.that(driver.Beep(handle, 7), "the outer beep");
            Check.equal(List.of(false), nested, "the beep from inside the transport");
            Check.equal(List.of(1), nestedCode, "the error code from inside: a null handle's");
            Check.equal(1, reader.requests.size(), "only the outer request went out");
            Check.bytes(new byte[] {7, 0}, reader.last().payload, "the outer beep's time");
            Check.equal(0, driver.GetErrorCode(handle), "the outer call's code");
            close();
        });

        Check.run("close while a thread is in a call: it ends, later calls find no reader", () -> {
            CountDownLatch inside = new CountDownLatch(1);
            CountDownLatch release = new CountDownLatch(1);
            AtomicBoolean held = new AtomicBoolean();
            open((h, read) -> {
                if (read || held.getAndSet(true)) return;
                inside.countDown();
                release.await(10, TimeUnit.SECONDS);
            });
            AtomicInteger running = new AtomicInteger(-1);
            AtomicInteger waiting = new AtomicInteger(-1);
            Thread first = new Thread(() -> running.set(driver.Beep(handle, 1) ? 1 : 0));
            first.start();
            Check.that(inside.await(10, TimeUnit.SECONDS), "the first call reached the reader");
            Thread second = new Thread(() -> waiting.set(driver.Beep(handle, 2) ? 1 : 0));
            second.start();
            second.join(100);
            Check.that(second.isAlive(), "the second call waits for the first");
            driver.CloseDevice(handle);
            Check.that(!driver.Beep(handle, 3), "a call after the close");
            Check.equal(1, driver.GetErrorCode(handle), "its error code, a null handle's");
            release.countDown();
            first.join();
            second.join();
            Check.equal(1, running.get(), "the call under way ends as it would have");
            Check.equal(0, waiting.get(), "the waiting call finds the handle closed");
            Check.equal(1, reader.requests.size(), "only the first call's request went out");
            KorviCardDriver.setTransport(null);
        });

        Check.finish();
    }
}
