/* The floor of the side-by-side benchmarks: the sprite and particle scenes of
 * bench/sprites.py and bench/effects.py drawn the plainest fast way, one
 * streamed vertex buffer and one indexed draw call a frame, so that a ratio
 * to it says what an engine adds on top of the GL driver.
 *
 * usage: rira_bench_floor sprites|particles
 * Environment, as the scripts give it to every game: SPRITES or PARTICLES (the
 * count), SECONDS_MEASURED, START_FILE (the start positions: "x y dx dy" a
 * sprite, "x y" a particle system, y down from the window's top), SPRITE_RGBA
 * (the 32 x 32 sprite as raw RGBA), STILL (nothing moves), COUNTING (each
 * particle adds 1 to the red of its pixels and nothing else; each frame steps
 * a sixtieth of a second), FADING (each frame steps a sixtieth of a second),
 * GRAB (write the first frame after the warm-up there as PPM and end). Otherwise it measures and prints "RESULT <frames per second>
 * <CPU ms per frame> <main thread CPU ms per frame>". */
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <SDL.h>
#include <malloc.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { WIDTH = 800, HEIGHT = 600, SPRITE = 32, SPARK = 8, SYSTEMS = 100 };
static const double kLifetime = 2.0, kSpeed = 45.0;

typedef struct {
  float x, y, u, v;
} SpriteVertex;

typedef struct {
  float x, y;
  unsigned char rgba[4];
} SparkVertex;

typedef struct {
  float x, y, dx, dy, age;
} Particle;

typedef struct {
  float x, y;
  double due;
  int live;
  Particle* particles;
} System;

static void Fail(const char* what) {
  fprintf(stderr, "floor: %s\n", what);
  exit(1);
}

static int EnvInt(const char* name) {
  const char* value = getenv(name);
  return value ? atoi(value) : 0;
}

static double MainThreadMs(void) {
  FILE* file = fopen("/proc/thread-self/schedstat", "r");
  unsigned long long ns = 0;
  if (!file || fscanf(file, "%llu", &ns) != 1) Fail("no schedstat");
  fclose(file);
  return ns / 1e6;
}

static double ProcessMs(void) {
  return clock() * 1000.0 / CLOCKS_PER_SEC;
}

static void Grab(const char* path) {
  static unsigned char pixels[WIDTH * HEIGHT * 3];
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, pixels);
  FILE* file = fopen(path, "wb");
  if (!file) Fail("cannot write the grab");
  fprintf(file, "P6\n%d %d\n255\n", WIDTH, HEIGHT);
  for (int row = HEIGHT - 1; row >= 0; --row) fwrite(pixels + row * WIDTH * 3, 3, WIDTH, file);
  fclose(file);
}

/* Quads as corners 0 1 2 3 round the rectangle; six indices make two triangles. */
static void MakeQuadIndices(int quads) {
  GLuint* indices = malloc(sizeof(GLuint) * 6 * quads);
  static const GLuint kCorners[6] = {0, 1, 2, 0, 2, 3};
  for (int q = 0; q < quads; ++q)
    for (int i = 0; i < 6; ++i) indices[q * 6 + i] = q * 4 + kCorners[i];
  GLuint buffer;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(GLuint) * 6 * quads, indices, GL_STATIC_DRAW);
  free(indices);
}

static FILE* OpenStart(void) {
  const char* path = getenv("START_FILE");
  FILE* file = path ? fopen(path, "r") : NULL;
  if (!file) Fail("START_FILE is missing");
  return file;
}

/* ---- sprites ---- */

static int sSprites;
static float *sX, *sY, *sDx, *sDy;
static SpriteVertex* sSpriteVertices;

static void LoadSprites(void) {
  sSprites = EnvInt("SPRITES");
  sX = malloc(sizeof(float) * sSprites);
  sY = malloc(sizeof(float) * sSprites);
  sDx = malloc(sizeof(float) * sSprites);
  sDy = malloc(sizeof(float) * sSprites);
  sSpriteVertices = malloc(sizeof(SpriteVertex) * 4 * sSprites);
  FILE* file = OpenStart();
  for (int i = 0; i < sSprites; ++i)
    if (fscanf(file, "%f %f %f %f", &sX[i], &sY[i], &sDx[i], &sDy[i]) != 4) Fail("START_FILE is short");
  fclose(file);

  static unsigned char texels[SPRITE * SPRITE * 4];
  const char* path = getenv("SPRITE_RGBA");
  file = path ? fopen(path, "rb") : NULL;
  if (!file || fread(texels, 1, sizeof texels, file) != sizeof texels) Fail("SPRITE_RGBA is missing");
  fclose(file);
  GLuint texture;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, SPRITE, SPRITE, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  glEnable(GL_TEXTURE_2D);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  MakeQuadIndices(sSprites);
}

static void MoveSprites(float dt) {
  const float maxX = WIDTH - SPRITE, maxY = HEIGHT - SPRITE;
  for (int i = 0; i < sSprites; ++i) {
    float x = sX[i] + sDx[i] * dt, y = sY[i] + sDy[i] * dt;
    if (x < 0 || x > maxX) {
      sDx[i] = -sDx[i];
      x = x < 0 ? 0 : maxX;
    }
    if (y < 0 || y > maxY) {
      sDy[i] = -sDy[i];
      y = y < 0 ? 0 : maxY;
    }
    sX[i] = x;
    sY[i] = y;
  }
}

static void DrawSprites(void) {
  SpriteVertex* v = sSpriteVertices;
  for (int i = 0; i < sSprites; ++i, v += 4) {
    float x0 = sX[i], y0 = sY[i], x1 = x0 + SPRITE, y1 = y0 + SPRITE;
    v[0] = (SpriteVertex){x0, y0, 0, 0};
    v[1] = (SpriteVertex){x1, y0, 1, 0};
    v[2] = (SpriteVertex){x1, y1, 1, 1};
    v[3] = (SpriteVertex){x0, y1, 0, 1};
  }
  glBufferData(GL_ARRAY_BUFFER, sizeof(SpriteVertex) * 4 * sSprites, sSpriteVertices, GL_STREAM_DRAW);
  glVertexPointer(2, GL_FLOAT, sizeof(SpriteVertex), (void*)0);
  glTexCoordPointer(2, GL_FLOAT, sizeof(SpriteVertex), (void*)(2 * sizeof(float)));
  glDrawElements(GL_TRIANGLES, 6 * sSprites, GL_UNSIGNED_INT, 0);
}

/* ---- particles ---- */

static System sSystems[SYSTEMS];
static int sCapacity;
static double sRate;
static float sSpeed;
static int sCounting;
static SparkVertex* sSparkVertices;

static void LoadParticles(void) {
  int count = EnvInt("PARTICLES");
  sRate = count / (double)SYSTEMS / kLifetime;
  sCapacity = (count + SYSTEMS - 1) / SYSTEMS + 16;
  sSpeed = getenv("STILL") ? 0.0f : (float)kSpeed;
  sCounting = getenv("COUNTING") != NULL;
  FILE* file = OpenStart();
  for (int i = 0; i < SYSTEMS; ++i) {
    if (fscanf(file, "%f %f", &sSystems[i].x, &sSystems[i].y) != 2) Fail("START_FILE is short");
    sSystems[i].particles = malloc(sizeof(Particle) * sCapacity);
  }
  fclose(file);
  sSparkVertices = malloc(sizeof(SparkVertex) * 4 * SYSTEMS * sCapacity);
  glEnableClientState(GL_COLOR_ARRAY);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  MakeQuadIndices(SYSTEMS * sCapacity);
}

static void MoveParticles(float dt) {
  for (int s = 0; s < SYSTEMS; ++s) {
    System* system = &sSystems[s];
    for (int i = 0; i < system->live;) {
      Particle* p = &system->particles[i];
      p->age += dt;
      if (p->age >= kLifetime) {
        *p = system->particles[--system->live];
        continue;
      }
      p->x += p->dx * dt;
      p->y += p->dy * dt;
      ++i;
    }
    for (system->due += sRate * dt; system->due >= 1.0 && system->live < sCapacity; system->due -= 1.0) {
      float angle = (float)(rand() / (RAND_MAX + 1.0) * 2.0 * M_PI);
      system->particles[system->live++] =
        (Particle){system->x, system->y, cosf(angle) * sSpeed, sinf(angle) * sSpeed, 0.0f};
    }
  }
}

static unsigned char Byte(float value) {
  return (unsigned char)(value * 255.0f + 0.5f);
}

static void DrawParticles(void) {
  SparkVertex* v = sSparkVertices;
  const float half = SPARK / 2.0f;
  for (int s = 0; s < SYSTEMS; ++s) {
    const System* system = &sSystems[s];
    for (int i = 0; i < system->live; ++i, v += 4) {
      const Particle* p = &system->particles[i];
      float t = p->age / (float)kLifetime;
      SparkVertex corner = {0, 0, {255, Byte(0.8f - 0.6f * t), Byte(0.2f), Byte(1.0f - t)}};
      if (sCounting) corner = (SparkVertex){0, 0, {1, 0, 0, 255}};
      float x0 = p->x - half, y0 = p->y - half, x1 = p->x + half, y1 = p->y + half;
      v[0] = corner, v[0].x = x0, v[0].y = y0;
      v[1] = corner, v[1].x = x1, v[1].y = y0;
      v[2] = corner, v[2].x = x1, v[2].y = y1;
      v[3] = corner, v[3].x = x0, v[3].y = y1;
    }
  }
  int quads = (int)(v - sSparkVertices) / 4;
  glBufferData(GL_ARRAY_BUFFER, sizeof(SparkVertex) * 4 * quads, sSparkVertices, GL_STREAM_DRAW);
  glVertexPointer(2, GL_FLOAT, sizeof(SparkVertex), (void*)0);
  glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(SparkVertex), (void*)(2 * sizeof(float)));
  glDrawElements(GL_TRIANGLES, 6 * quads, GL_UNSIGNED_INT, 0);
}

/* ---- the loop ---- */

/* The driver frees and takes back the same megabytes every frame: the heap
 * keeps them, as the engine's does, instead of faulting in fresh zeroed pages
 * (at 10,000 particles on a software renderer, five times the main thread's
 * time). */
static void KeepTheHeap(void) {
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

static SDL_Window* OpenWindow(void) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) Fail(SDL_GetError());
  SDL_Window* window = SDL_CreateWindow("floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, WIDTH, HEIGHT,
                                        SDL_WINDOW_OPENGL);
  if (!window || !SDL_GL_CreateContext(window)) Fail(SDL_GetError());
  SDL_GL_SetSwapInterval(0);
  glViewport(0, 0, WIDTH, HEIGHT);
  glMatrixMode(GL_PROJECTION);
  glOrtho(0, WIDTH, HEIGHT, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_BLEND);
  glEnableClientState(GL_VERTEX_ARRAY);
  GLuint buffer;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  return window;
}

int main(int argc, char** argv) {
  int sprites = argc > 1 && strcmp(argv[1], "sprites") == 0;
  if (!sprites && !(argc > 1 && strcmp(argv[1], "particles") == 0)) Fail("usage: rira_bench_floor sprites|particles");
  KeepTheHeap();
  SDL_Window* window = OpenWindow();
  sprites ? LoadSprites() : LoadParticles();
  const double seconds = atof(getenv("SECONDS_MEASURED") ? getenv("SECONDS_MEASURED") : "4");
  const double warmUp = sprites ? 1.0 : kLifetime + 1.0;
  const char* grab = getenv("GRAB");
  const int still = getenv("STILL") != NULL;
  const int sixtieths = getenv("COUNTING") || getenv("FADING");
  const double tick = (double)SDL_GetPerformanceFrequency();
  Uint64 last = SDL_GetPerformanceCounter();
  double t = 0.0, start = -1.0, startProcess = 0.0, startMain = 0.0;
  long frames = 0, startFrames = 0;
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event))
      if (event.type == SDL_QUIT) _exit(0);
    Uint64 now = SDL_GetPerformanceCounter();
    /* Counting and fading frames step a sixtieth of a second, as the games do then. */
    float dt = sixtieths ? 1.0f / 60.0f : (float)((now - last) / tick);
    last = now;
    t += dt;
    if (sprites && !still) MoveSprites(dt);
    if (!sprites) MoveParticles(dt);
    glClear(GL_COLOR_BUFFER_BIT);
    sprites ? DrawSprites() : DrawParticles();
    ++frames;
    if (start < 0.0 && t >= warmUp) {
      if (grab) {
        Grab(grab);
        break;
      }
      start = t, startFrames = frames, startProcess = ProcessMs(), startMain = MainThreadMs();
    } else if (start >= 0.0 && t - start >= seconds) {
      long n = frames - startFrames;
      printf("RESULT %.1f %.3f %.3f\n", n / (t - start), (ProcessMs() - startProcess) / n,
             (MainThreadMs() - startMain) / n);
      break;
    }
    SDL_GL_SwapWindow(window);
  }
  /* Leaves without tearing the driver down: its threads can hang in their join
   * when the process is pinned to fewer cores than it started them for. */
  fflush(stdout);
  _exit(0);
}
